// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/KeywordMatching.h"

#include <algorithm>

namespace sorvane {
namespace {

// A piece is searched in blocks of this size, each keyword in turn, so the block stays in the
// processor's cache while every keyword goes over it.
constexpr std::size_t kBlockSize = std::size_t{64} << 10;

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keywords that are not all ASCII: whether the text is valid UTF-8 decides which of their forms
// count, and the scanner keeps track of it. Several keywords: the scanner looks for all of them in
// one pass.
[[gnu::noinline]] bool MatchKeywordsInEitherForm(std::string_view text, int relation,
                                                 const TextList& keywords) {
    KeywordScanner scanner(relation, keywords);
    if (!scanner.decided())
        scanner.text(text);
    return scanner.result();
}

} // namespace

bool MatchKeywords(std::string_view text, int relation, const TextList& keywords) {
    if (keywords.size() >= 2 || !std::all_of(keywords.begin(), keywords.end(), IsAscii))
        return MatchKeywordsInEitherForm(text, relation, keywords);
    bool anyFound = false;
    for (const std::string& keyword : keywords) {
        if (CaselessFinder(keyword).occursIn(text)) {
            anyFound = true;
            if (relation == kRelationAny)
                return true;
        } else if (relation == kRelationAll) {
            return false;
        }
    }
    return anyFound;
}

KeywordScanner::KeywordScanner(int relation, const TextList& keywords)
    : all_(relation == kRelationAll), noKeywords_(keywords.empty()) {
    std::vector<std::string> forms;
    std::string form;
    keywords_.reserve(keywords.size());
    for (const std::string& keyword : keywords) {
        CaselessFinder finder(keyword);
        if (!finder.possible()) {
            anyImpossible_ = true;
        } else if (keyword.empty()) {
            emptyKeyword_ = true;
        } else {
            longest_ = std::max(longest_, keyword.size());
            std::size_t legacyForm = kNoForm;
            bool proves = false;
            // An ASCII keyword is the same in GB18030: searching it once is enough.
            if (!IsAscii(keyword) && Gb18030Form(keyword, form)) {
                legacyForm = forms.size();
                legacyLongest_ = std::max(legacyLongest_, form.size());
                proves = !Utf8Validity::CanBeInside(form);
                trackValidity_ = trackValidity_ || !proves;
                forms.push_back(std::move(form));
            }
            keywords_.push_back(Keyword{std::move(finder), legacyForm, proves});
        }
    }
    if (!forms.empty())
        legacy_ = std::make_unique<Gb18030Scanner>(std::move(forms));
    if (keywords_.size() >= 2 && keywords_.size() <= CaselessSetFinder::kMostKeywords) {
        std::vector<std::string_view> texts;
        for (const Keyword& keyword : keywords_)
            texts.push_back(keyword.finder.keyword());
        set_ = std::make_unique<CaselessSetFinder>(texts);
        if (!set_->fast())
            set_.reset();
    }
    reset(relation);
}

void KeywordScanner::reset(int relation) {
    all_ = relation == kRelationAll;
    anyFound_ = emptyKeyword_;
    pending_.clear();
    for (const Keyword& keyword : keywords_)
        pending_.push_back(Pending{&keyword, false});
    carry_.clear();
    if (legacy_)
        legacy_->reset();
    validity_ = Utf8Validity();
    provenInvalid_ = false;
    legacyOnly_ = 0;
    gaveUp_ = false;
}

bool KeywordScanner::settledInvalid() const {
    // A text that ends inside a character is invalid too, but only its end tells, and a text the
    // scanner gave up on early has not been seen to its end.
    return knownInvalid() || (!gaveUp_ && !validity_.valid());
}

bool KeywordScanner::anyFound() const {
    return anyFound_ || (legacyOnly_ > 0 && settledInvalid());
}

bool KeywordScanner::allFound() const {
    return !noKeywords_ && !anyImpossible_ &&
           (pending_.empty() || (legacyOnly_ == pending_.size() && settledInvalid()));
}

bool KeywordScanner::decided() const {
    if (noKeywords_)
        return true;
    // Keywords found only in their GB18030 form count once the text is known not to be UTF-8.
    const std::size_t legacy = knownInvalid() ? legacyOnly_ : 0;
    if (all_)
        return pending_.size() == legacy || anyImpossible_;
    return anyFound_ || legacy > 0 || pending_.empty();
}

bool KeywordScanner::result() const {
    if (noKeywords_)
        return false;
    return all_ ? allFound() : anyFound();
}

std::vector<KeywordScanner::Pending>::iterator
KeywordScanner::found(std::vector<Pending>::iterator it) {
    anyFound_ = true;
    if (it->legacyFound)
        --legacyOnly_;
    else if (it->keyword->legacyForm != kNoForm)
        legacy_->forget(it->keyword->legacyForm);
    return pending_.erase(it);
}

void KeywordScanner::search(std::string_view text) {
    if (set_ && pending_.size() >= 2) {
        searchSet(text);
        return;
    }
    const std::size_t overlap = longest_ - 1;
    for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
        // Each block reaches `overlap` bytes into the next, so every place a keyword can start
        // in the block is tried with all its bytes.
        std::string_view block = text.substr(start, kBlockSize + overlap);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->keyword->finder.occursIn(block)) {
                it = found(it);
                if (decided())
                    return;
            } else {
                ++it;
            }
        }
        if (start + kBlockSize + overlap >= text.size())
            break;
    }
}

void KeywordScanner::searchSet(std::string_view text) {
    std::uint64_t wanted = 0;
    for (const Pending& keyword : pending_)
        wanted |= std::uint64_t{1} << (keyword.keyword - keywords_.data());
    std::size_t cursor = 0;
    while (wanted != 0) {
        if ((wanted & (wanted - 1)) == 0) {
            // One keyword left: its own search is faster, from where it may still begin.
            const auto index = static_cast<std::size_t>(__builtin_ctzll(wanted));
            const CaselessFinder& finder = keywords_[index].finder;
            const std::size_t from = cursor > finder.size() ? cursor - finder.size() : 0;
            if (finder.occursIn(text.substr(std::min(from, text.size()))))
                found(pending_.begin());
            return;
        }
        const std::size_t index = set_->find(text, cursor, wanted);
        if (index == CaselessSetFinder::kNone)
            return;
        wanted &= ~(std::uint64_t{1} << index);
        const Keyword* keyword = &keywords_[index];
        found(std::find_if(pending_.begin(), pending_.end(),
                           [keyword](const Pending& p) { return p.keyword == keyword; }));
        if (decided())
            return;
    }
}

void KeywordScanner::searchLegacy(std::string_view piece) {
    if (legacy_->done())
        return;
    legacy_->text(piece);
    for (Pending& keyword : pending_) {
        if (keyword.keyword->legacyForm != kNoForm && !keyword.legacyFound &&
            legacy_->found(keyword.keyword->legacyForm)) {
            keyword.legacyFound = true;
            ++legacyOnly_;
            provenInvalid_ = provenInvalid_ || keyword.keyword->legacyProves;
        }
    }
}

void KeywordScanner::keepTail(std::string_view piece) {
    const std::size_t keep = longest_ - 1;
    if (piece.size() >= keep) {
        carry_.assign(piece.substr(piece.size() - keep));
    } else {
        carry_.append(piece);
        if (carry_.size() > keep)
            carry_.erase(0, carry_.size() - keep);
    }
}

bool KeywordScanner::text(std::string_view piece) {
    if (decided()) {
        gaveUp_ = true;
        return false;
    }
    // Every byte counts towards the validity, whichever form is found first.
    if (trackValidity_)
        validity_.feed(piece);
    if (!carry_.empty()) {
        // Occurrences that begin in the text before this piece and end in it.
        junction_.assign(carry_);
        junction_.append(piece.substr(0, longest_ - 1));
        search(junction_);
    }
    if (!decided())
        search(piece);
    if (legacy_ && !decided())
        searchLegacy(piece);
    keepTail(piece);
    gaveUp_ = decided();
    return !gaveUp_;
}

bool KeywordScanner::zeros(std::uint64_t count) {
    // After this many zero bytes nothing changes: every keyword form made of zero bytes has been
    // tried, the carried tails are all zero bytes whatever the length of the run, and a zero byte
    // is a character of its own in UTF-8 and GB18030 alike.
    const std::size_t enough = std::max<std::size_t>({longest_, legacyLongest_, 1});
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, enough));
    return text(std::string(n, '\0'));
}

bool MatchFileKeywordsWith(KeywordScanner& scanner, const std::string& path, SearchHooks& hooks,
                           std::size_t pieceSize, platform::NearbyOpener* opener, int* error,
                           platform::Listed listed, DocumentReading documents) {
    if (scanner.decided()) {
        if (error)
            *error = 0;
        return scanner.result();
    }
    const ReadOutcome outcome =
        opener ? ReadFileText(*opener, path, scanner, hooks, pieceSize, error, listed, documents)
               : ReadFileText(path, scanner, hooks, pieceSize, error, documents);
    return outcome != ReadOutcome::Stopped && scanner.result();
}

bool MatchFileKeywordsInPieces(const std::string& path, int relation, const TextList& keywords,
                               SearchHooks& hooks, std::size_t pieceSize, int* error) {
    KeywordScanner scanner(relation, keywords);
    return MatchFileKeywordsWith(scanner, path, hooks, pieceSize, nullptr, error);
}

bool MatchFileKeywords(const std::string& path, int relation, const TextList& keywords,
                       SearchHooks& hooks, int* error) {
    return MatchFileKeywordsInPieces(path, relation, keywords, hooks, kTextPieceSize, error);
}

} // namespace sorvane
