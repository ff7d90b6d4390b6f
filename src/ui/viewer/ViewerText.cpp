// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/ViewerText.h"

#include <algorithm>

namespace sorvane::ui {

std::size_t DecodeLine(std::string_view bytes, TextEncoding encoding, char16_t* out) {
    const bool narrow = UnitSize(encoding) == 1;
    const std::size_t units = DecodeToUtf16(encoding, bytes, out);
    for (char16_t* c = out; c != out + units; ++c) {
        if (*c > u'\0' && *c < 0x2029)
            continue;
        if (*c == u'\0' && narrow)
            *c = u'?';
        else if (*c == 0x2029 || *c == 0xFDD0 || *c == 0xFDD1)
            *c = 0xFFFD;
    }
    return units;
}

void DecodeLine(std::string_view bytes, TextEncoding encoding, std::u16string& out) {
    out.resize(bytes.size());
    out.resize(DecodeLine(bytes, encoding, out.data()));
}

ViewerText::ViewerText() {
    starts_.push_back(0);
    offsets_.push_back(0);
}

void ViewerText::Append(TextBatch& batch) {
    if (batch.reset || placeholder_) {
        starts_.clear();
        offsets_.clear();
        lastLength_ = 0;
        occurrences_.clear();
        lastOfLastKeyword_.reset();
        longestBytes_ = 0;
        tailEnd_ = 0;
        placeholder_ = false;
    }
    encoding_ = batch.encoding;
    const unsigned unit = UnitSize(encoding_);
    for (std::size_t i = 0; i < batch.lineStarts.size(); ++i) {
        const std::uint32_t offset = offsets_.empty() ? 0 : offsets_.back() + lastLength_ + 1;
        starts_.push_back(batch.lineStarts[i]);
        offsets_.push_back(offset);
        lastLength_ = batch.lineLengths[i];
        const std::uint64_t begin = LineStart::Offset(batch.lineStarts[i]);
        const std::uint64_t next = i + 1 < batch.lineStarts.size()
                                       ? LineStart::Offset(batch.lineStarts[i + 1])
                                       : batch.tailEnd;
        const std::uint64_t bytes =
            next - begin - LineStart::BreakUnits(batch.lineStarts[i]) * unit;
        longestBytes_ = std::max(longestBytes_, bytes);
    }
    if (!batch.lineStarts.empty())
        tailEnd_ = batch.tailEnd;
    occurrences_.insert(occurrences_.end(), batch.occurrences.begin(), batch.occurrences.end());
    if (batch.lastOfLastKeyword)
        lastOfLastKeyword_ = batch.lastOfLastKeyword;
    if (starts_.empty()) {
        // Until the first line comes, the document is one empty line.
        starts_.push_back(0);
        offsets_.push_back(0);
        placeholder_ = true;
    }
}

int ViewerText::lineLength(int line) const {
    const auto i = static_cast<std::size_t>(line);
    if (i + 1 == offsets_.size())
        return static_cast<int>(lastLength_);
    return static_cast<int>(offsets_[i + 1] - offsets_[i] - 1);
}

int ViewerText::characterCount() const {
    return static_cast<int>(offsets_.back() + lastLength_);
}

int ViewerText::lineAtOffset(int offset) const {
    const auto it = std::upper_bound(offsets_.begin(), offsets_.end(),
                                     static_cast<std::uint32_t>(std::max(offset, 0)));
    return std::max(0, static_cast<int>(it - offsets_.begin()) - 1);
}

std::uint64_t ViewerText::contentEnd(int line) const {
    const auto i = static_cast<std::size_t>(line);
    const std::uint64_t next =
        i + 1 < starts_.size() ? LineStart::Offset(starts_[i + 1]) : tailEnd_;
    return next - LineStart::BreakUnits(starts_[i]) * UnitSize(encoding_);
}

std::size_t ViewerText::lineBytes(int line) const {
    if (placeholder_ || !bytes_)
        return 0;
    return contentEnd(line) - LineStart::Offset(starts_[static_cast<std::size_t>(line)]);
}

std::size_t ViewerText::line(int line, char16_t* out) const {
    if (placeholder_ || !bytes_)
        return 0;
    const std::uint64_t begin = LineStart::Offset(starts_[static_cast<std::size_t>(line)]);
    return DecodeLine(std::string_view(bytes_->data.get() + begin, contentEnd(line) - begin),
                      encoding_, out);
}

std::u16string ViewerText::line(int line) const {
    std::u16string out;
    if (placeholder_ || !bytes_)
        return out;
    const std::uint64_t begin = LineStart::Offset(starts_[static_cast<std::size_t>(line)]);
    DecodeLine(std::string_view(bytes_->data.get() + begin, contentEnd(line) - begin), encoding_,
               out);
    return out;
}

std::u16string ViewerText::text(int firstLine, int firstColumn, int lastLine,
                                int lastColumn) const {
    std::u16string out;
    for (int l = firstLine; l <= lastLine; ++l) {
        const std::u16string whole = line(l);
        const auto from = static_cast<std::size_t>(l == firstLine ? firstColumn : 0);
        const std::size_t to = l == lastLine ? static_cast<std::size_t>(lastColumn) : whole.size();
        if (from < to && from < whole.size())
            out.append(whole, from, std::min(to, whole.size()) - from);
        if (l != lastLine)
            out += u'\n';
    }
    return out;
}

std::vector<Occurrence> ViewerText::lineOccurrences(int line) const {
    std::vector<Occurrence> found;
    for (std::size_t i = firstOccurrenceFrom(line, 0);
         i < occurrences_.size() && occurrences_[i].line == line; ++i)
        found.push_back(occurrences_[i]);
    std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.keyword < b.keyword;
    });
    return found;
}

std::size_t ViewerText::firstOccurrenceFrom(int line, int column) const {
    const Occurrence probe{line, column, 0, -1};
    return static_cast<std::size_t>(
        std::lower_bound(occurrences_.begin(), occurrences_.end(), probe, DocumentOrder) -
        occurrences_.begin());
}

} // namespace sorvane::ui
