/*
 * Walks a storage image the way a reader would and records each broken rule instead of stopping at
 * the first. Walk checks the header and the two 8-byte tails, reads the walk blob that the commit
 * tail points to, and requires its description in normalised form. It then descends the root row's
 * columns through Sequence and Items. Every blob read through Blob is recorded as a byte range, so
 * overlaps, and gaps in compact copies, can be found afterwards. The image is reached only through
 * the ImageReader, so a memory copy and an open file go through the same code.
 */
#include "mk/Check.h"

#include <algorithm>
#include <utility>

#include "mk/Format.h"
#include "mk/StorageImpl.h"

namespace mk {

namespace {

class Checker {
public:
    Checker(uint64_t size, const ImageReader& read, const CheckRules& rules) : size_(size), read_(read), rules_(rules) {}

    CheckResult Run() {
        Walk();
        return std::move(result_);
    }

private:
    void Walk() {
        // 24 bytes is the 8-byte header plus the 16 bytes of the two tails.
        if (size_ < 24) return Fail("file too short");
        std::string head, tails;
        if (!read_(0, 8, head) || !read_(size_ - 16, 16, tails)) return Fail("file cannot be read");
        const auto* u = reinterpret_cast<const uint8_t*>(head.data());
        if (!((u[0] == 'J' && u[1] == 'L') || (u[0] == 'L' && u[1] == 'J')) || u[2] != 0x1A || u[3] != 0)
            return Fail("bad header");
        // A "JL" mark means little-endian integer columns and "LJ" big-endian. The other header
        // and tail words are big-endian either way.
        le_ = u[0] == 'J';
        if (rules_.headerSize && GetBE32(u + 4) != size_) Fail("header size field");
        const auto* skip = reinterpret_cast<const uint8_t*>(tails.data());
        const uint8_t* tail = skip + 8;
        // The skip tail must hold 0x80, three zero bytes and its own offset, size - 16.
        if (skip[0] != 0x80 || skip[1] || skip[2] || skip[3] || GetBE32(skip + 4) != size_ - 16)
            return Fail("bad skip tail");
        if (tail[0] != 0x80) return Fail("bad commit tail");
        // After its 0x80 mark, the commit tail holds the walk blob's length in 24 bits and its
        // position in the next four bytes.
        uint32_t walkLen = (uint32_t(tail[1]) << 16) | (uint32_t(tail[2]) << 8) | tail[3];
        uint32_t walkPos = GetBE32(tail + 4);
        std::string walk;
        if (!Blob(walkLen, walkPos, walk)) return Fail("walk outside file");
        ByteReader r(walk.data(), walk.size());
        uint32_t prefix = r.Count();
        uint32_t len = r.Count();
        // The walk starts with a zero prefix and the description's length, which must fit in the
        // bytes left.
        if (prefix != 0 || !r.ok || len > size_t(r.end - r.p)) return Fail("bad walk");
        std::string desc(reinterpret_cast<const char*>(r.p), len);
        r.p += len;
        std::vector<PropDef> props;
        // Formatting the parsed description must give back the same text. Duplicate names,
        // lower-case types or extra type letters therefore fail here.
        if (!ParseProps(desc, props) || FormatProps(props) != desc) return Fail("description not normalised: " + desc);
        if (r.Count() != 1) return Fail("root row count");
        Sequence(r, props, 1);
        if (!r.AtEnd()) Fail("walk has trailing bytes");
        std::sort(blobs_.begin(), blobs_.end());
        uint64_t used = 0;
        for (size_t i = 0; i < blobs_.size(); ++i) {
            // After sorting by start, each range needs checking only against the one before it.
            used += blobs_[i].second - blobs_[i].first;
            if (i && blobs_[i].first < blobs_[i - 1].second) Fail("blobs overlap");
        }
        // A compacted image holds nothing but the 8 header bytes, the blobs and the 16 tail bytes.
        if (rules_.compact && used + 24 != size_) Fail("compacted copy has gaps");
    }

    void Fail(const std::string& what) {
        // A broken rule is listed once however often it is met, so a bad column repeated over many
        // rows adds one line.
        if (std::find(result_.broken.begin(), result_.broken.end(), what) == result_.broken.end())
            result_.broken.push_back(what);
    }

    // A blob of the image; whole false reads only its last byte (large memos).
    bool Blob(uint32_t size, uint32_t pos, std::string& out, bool whole = true) {
        out.clear();
        // An empty blob has no position and takes no bytes, so it is not recorded.
        if (size == 0) return true;
        // Blobs must lie after the header and before the tails. The position is widened to 64 bits
        // so that pos + size cannot wrap.
        if (pos < 8 || uint64_t(pos) + size > size_ - 16) {
            Fail("blob outside data");
            return false;
        }
        blobs_.emplace_back(pos, pos + size);
        if (whole ? read_(pos, size, out) : read_(pos + size - 1, 1, out)) return true;
        Fail("blob cannot be read");
        return false;
    }

    bool Ref(ByteReader& r, std::string& out) {
        uint32_t size = r.Count();
        // An empty column is written as its size 0 alone, with no position.
        uint32_t pos = size ? r.Count() : 0;
        if (!r.ok) Fail("bad column reference");
        return r.ok && Blob(size, pos, out);
    }

    std::vector<int64_t> Ints(const std::string& bytes, uint32_t rows) {
        std::vector<int64_t> v(rows, 0);
        if (bytes.empty()) return v;
        int w = WidthFromSize(rows, uint32_t(bytes.size()));
        // Width 64 is refused here. The byte size must be exactly what the width gives for rows,
        // so stray bytes fail.
        if (w <= 0 || w == 64 || SizeForWidth(rows, w) != bytes.size()) {
            Fail("integer column size does not match a width");
            return v;
        }
        DecodeInts(reinterpret_cast<const uint8_t*>(bytes.data()), rows, w, le_, v);
        // Re-encoding the decoded values sets the padding to zero, so any difference is a nonzero
        // unused bit.
        if (rules_.padding && EncodeInts(v, w, le_) != bytes) Fail("padding bits not zero");
        return v;
    }

    void Sequence(ByteReader& r, const std::vector<PropDef>& props, uint32_t rows) {
        if (rows == 0) return;
        for (const auto& p : props) {
            std::string data;
            switch (p.type) {
            case 'I': case 'F': Ref(r, data); Ints(data, rows); break;
            case 'D': case 'L':
                Ref(r, data);
                if (data.size() != 8ull * rows) Fail("D/L column not 8 bytes a row");
                break;
            case 'S': case 'B': Items(r, p.type, rows); break;
            case 'V': {
                Ref(r, data);
                ByteReader v(data.data(), data.size());
                // For each row, the subview column holds a zero prefix, the row count of its
                // subview and then that subview's columns, which are checked by recursion.
                for (uint32_t i = 0; i < rows; ++i) {
                    if (v.Count() != 0) Fail("sequence prefix");
                    uint32_t n = v.Count();
                    Sequence(v, p.sub, n);
                }
                if (!v.ok || !v.AtEnd()) Fail("subview column has trailing bytes");
                break;
            }
            }
        }
    }

    void Items(ByteReader& r, char type, uint32_t rows) {
        std::string data, sizes, memo;
        Ref(r, data);
        // The sizes column is present only when the data column is not empty.
        if (!data.empty()) Ref(r, sizes);
        Ref(r, memo);
        std::vector<int64_t> lengths = data.empty() ? std::vector<int64_t>(rows, 0) : Ints(sizes, rows);
        uint64_t offset = 0;
        for (uint32_t i = 0; i < rows; ++i) {
            if (lengths[i] < 0 || offset + lengths[i] > data.size()) return Fail("item sizes exceed the data column");
            // Items follow each other in the data column with no gaps, so offset is where item i
            // starts.
            if (lengths[i] && type == 'S' && data[offset + lengths[i] - 1] != '\0') Fail("string without terminating zero");
            if (rules_.memoRule && lengths[i] && IsMemo(uint32_t(lengths[i]), rows)) Fail("item should be a memo");
            offset += lengths[i];
        }
        if (offset != data.size()) Fail("item sizes do not add up");
        ByteReader m(memo.data(), memo.size());
        int64_t row = -1;
        while (m.ok && !m.AtEnd()) {
            // Each memo entry gives its row as a gap from the row before, starting at -1: gaps 0
            // and 2 name rows 0 and 3.
            row += m.Count() + 1;
            uint32_t itemSize = m.Count();
            uint32_t pos = itemSize ? m.Count() : 0;
            std::string last;   // the memo's last byte: memos may be large
            if (!m.ok) Fail("bad column reference");
            else Blob(itemSize, pos, last, false);
            // A memo row must hold length 0 inline and point to a readable, non-empty blob.
            if (row >= rows || last.empty() || lengths[row]) Fail("bad memo entry");
            else if (type == 'S' && last.back() != '\0') Fail("memo string without terminating zero");
            else if (rules_.memoRule && !IsMemo(itemSize, rows)) Fail("memo should be inline");
        }
    }

    uint64_t size_;
    const ImageReader& read_;
    CheckRules rules_;
    bool le_ = true;
    std::vector<std::pair<uint64_t, uint64_t>> blobs_;
    CheckResult result_;
};

}  // namespace

std::string CheckResult::Text() const {
    std::string text;
    for (const auto& line : broken) text += (text.empty() ? "" : "; ") + line;
    return text;
}

CheckResult CheckImage(uint64_t size, const ImageReader& read, const CheckRules& rules) {
    return Checker(size, read, rules).Run();
}

CheckResult CheckImage(std::string_view image, const CheckRules& rules) {
    ImageReader read = [image](uint64_t pos, uint32_t size, std::string& out) {
        // pos is checked first so that image.size() - pos cannot wrap.
        if (pos > image.size() || size > image.size() - pos) return false;
        out.assign(image.substr(pos, size));
        return true;
    };
    return CheckImage(image.size(), read, rules);
}

CheckResult CheckCommitted(const StorageImpl& s) {
    const File& file = s.src->file;
    const int64_t base = s.src->base;
    ImageReader read = [&file, base](uint64_t pos, uint32_t size, std::string& out) {
        out.resize(size);
        return file.ReadAt(base + int64_t(pos), out.data(), size);
    };
    // The image ends at the storage's tailEnd, and none of the extra rules is applied.
    return CheckImage(uint64_t(s.tailEnd), read, CheckRules{false, false, false, false});
}

}  // namespace mk
