#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Hands web addresses and mail links to the desktop. Replaceable so tests can see what is opened.

#include <QUrl>
#include <functional>

// The help page on the web (opened when no copy is installed or built), the web site and the
// support address.
inline constexpr char kHelpPageUrl[] = "https://sorvane.example/help.html";
inline constexpr char kWebSiteUrl[] = "https://sorvane.example/";
inline constexpr char kSupportAddress[] = "support@sorvane.example";

using UrlOpener = std::function<void(const QUrl&)>;

// The opener in use; by default QDesktopServices::openUrl with its result ignored.
UrlOpener& CurrentUrlOpener();
void OpenUrl(const QUrl& url);
