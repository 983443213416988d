// An independent walk over a storage image that checks the rules the writer
// keeps: marks, structure, column encodings and sizes, terminated strings,
// memo placement, blobs inside the data and not overlapping. The tests check
// files with it; debug and sanitizer builds run it after every commit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mk {

class StorageImpl;

// Rules beyond those every commit of this engine keeps.
struct CheckRules {
    bool memoRule = true;     // every B/S item is a memo exactly when IsMemo says so
    bool compact = false;     // no unused bytes between the blobs (a compacted copy)
    bool padding = true;      // unused bits of packed columns are zero (not so in the original library's files)
    bool headerSize = true;   // the header's size word is the image's length (informational to readers)
};

struct CheckResult {
    std::vector<std::string> broken;   // each broken invariant once, in the order found
    bool Ok() const { return broken.empty(); }
    std::string Text() const;          // the list joined by "; ", "" when none
};

// Reads size bytes at pos of the image into out; false when they cannot be read.
using ImageReader = std::function<bool(uint64_t pos, uint32_t size, std::string& out)>;

// The image runs from a header to the end of the commit tail that ends it,
// size bytes in all.
CheckResult CheckImage(uint64_t size, const ImageReader& read, const CheckRules& rules);
CheckResult CheckImage(std::string_view image, const CheckRules& rules);
// The commit an open, writable storage stands at, as its file now holds it,
// under the rules every commit keeps (none of CheckRules).
CheckResult CheckCommitted(const StorageImpl& s);

}  // namespace mk
