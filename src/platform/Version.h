#pragma once
// The file version an executable carries: four 16-bit numbers (major, minor, patch, tweak) that the
// build places in an ELF section of their own. Only the program's executable is built with it;
// any other file, a test executable among them, has none.

#include <cstdint>
#include <string>

// The section that holds the numbers: exactly 8 bytes, four 16-bit values in the file's byte order.
// A macro, because the compiler's section attribute takes only a literal.
#define SORVANE_FILE_VERSION_SECTION ".sorvane.version"

namespace sorvane::platform {

// The running executable, as the kernel names it; readable even when the file was replaced on disk.
inline constexpr char kRunningExecutable[] = "/proc/self/exe";

// Reads the file version of the ELF file `exePath` into `out`. False, with `out` untouched, when
// the file cannot be read, is not ELF, is damaged, or has no version section of the right size.
bool ReadFileVersion(const std::string& exePath, uint16_t out[4]);

// "major.minor.patch.tweak" in decimal without leading zeros: {2, 0, 0, 7} -> "2.0.0.7".
std::string FormatFileVersion(const uint16_t v[4]);

} // namespace sorvane::platform
