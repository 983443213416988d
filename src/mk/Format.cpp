/*
 * Encodes and decodes the storage format's building blocks: variable-length counts, big-endian
 * words, integer columns packed at 0 to 64 bits a row, and column descriptions such as
 * "name:S,sub[x:I]". A column's width is never stored. WidthFromSize derives it from the row count
 * and the byte size, and SizeForWidth gives the size back, so the two must agree for every column.
 * Description parsing drops duplicate names and maps types to upper case, so FormatProps yields
 * one normal form.
 */
#include "mk/Format.h"

#include <bit>
#include <cstring>

namespace mk {

int64_t ByteReader::Varint() {
    if (p >= end) {
        ok = false;
        return 0;
    }
    // A leading zero byte marks a negative value, which is stored as its bitwise complement; the
    // zero byte adds nothing to acc.
    bool negative = *p == 0;
    uint64_t acc = 0;
    // Each byte carries seven bits, high group first, and the last byte has its high bit set: 300
    // is 0x02 0xAC.
    for (int n = 0; n < 11; ++n) {
        if (p >= end) break;
        uint8_t b = *p++;
        acc = (acc << 7) | (b & 0x7F);
        if (b & 0x80) return negative ? static_cast<int64_t>(~acc) : static_cast<int64_t>(acc);
        // A value that grows past 2^40 before it ends is refused as malformed.
        if (acc > (uint64_t(1) << 40)) break;
    }
    ok = false;
    return 0;
}

uint32_t ByteReader::Count() {
    int64_t v = Varint();
    // Counts are nonnegative and fit in 31 bits. Anything else marks the reader bad and reads as
    // 0.
    if (v < 0 || v > 0x7FFFFFFF) {
        ok = false;
        return 0;
    }
    return ok ? static_cast<uint32_t>(v) : 0;
}

void PutVarint(std::string& out, int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    // -1 becomes the zero byte and then 0x80, the complement of 0.
    if (value < 0) {
        out.push_back('\0');
        v = ~v;
    }
    uint8_t buf[10];
    int n = 0;
    do {
        buf[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    buf[0] |= 0x80;
    while (n) out.push_back(static_cast<char>(buf[--n]));
}

uint32_t GetBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = v >> 24;
    p[1] = v >> 16;
    p[2] = v >> 8;
    p[3] = v;
}

int64_t GetEntry(const uint8_t* p, int bytes, bool littleEndian) {
    uint64_t v = 0;
    // For fewer than 8 bytes, the top byte's sign is spread over the upper bits: 0xFF 0xFF at 2
    // bytes reads as -1.
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[littleEndian ? i : bytes - 1 - i]) << (8 * i);
    if (bytes < 8) {
        int shift = 64 - 8 * bytes;
        return static_cast<int64_t>(v << shift) >> shift;
    }
    return static_cast<int64_t>(v);
}

void PutEntry(uint8_t* p, int bytes, uint64_t v, bool littleEndian) {
    for (int i = 0; i < bytes; ++i) p[littleEndian ? i : bytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives the narrowest width for v. The 1, 2 and 4 bit widths hold only 0 to 15 and the others are
// signed, so -1 needs 8.
int WidthFor(int64_t v) {
    if (v == 0) return 0;
    if (v == 1) return 1;
    if (v >= 2 && v <= 3) return 2;
    if (v >= 4 && v <= 15) return 4;
    if (v >= -128 && v <= 127) return 8;
    if (v >= -32768 && v <= 32767) return 16;
    return 32;
}

namespace {

// Widths for up to 7 rows and 6 bytes, as the format's size table gives them.
const int8_t kSmallWidths[7][6] = {
    {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, -1}, {2, 4, 8, 1, -1, 16}, {2, 4, -1, 8, 1, -1},
    {1, 2, 4, -1, 8, -1}, {1, 2, 4, -1, -1, 8}, {1, 2, -1, 4, -1, -1},
};

// Special sizes for 1 to 4 rows at 4, 2 and 1 bits.
const uint8_t kSpecialSizes[3][4] = {{6, 1, 2, 2}, {5, 5, 1, 1}, {3, 3, 4, 5}};

}  // namespace

int WidthFromSize(uint32_t rows, uint32_t size) {
    if (size == 0) return 0;
    if (rows == 0) return -1;
    int w;
    // Up to 7 rows and 6 bytes, the width comes from the table. The switch refuses any entry that
    // is not a width.
    if (rows <= 7 && size <= 6) {
        w = kSmallWidths[rows - 1][size - 1];
    } else {
        // Otherwise the width is the bits per row: 10 rows in 20 bytes are 16 bits wide. Only
        // powers of two up to 64 are accepted.
        uint64_t f = uint64_t(size) * 8 / rows;
        w = f > 64 ? -1 : static_cast<int>(f);
    }
    switch (w) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: return w;
    default: return -1;
    }
}

uint32_t SizeForWidth(uint32_t rows, int width) {
    if (rows == 0 || width == 0) return 0;
    // Small sub-byte columns take their size from the special table. Other columns round rows *
    // width bits up to whole bytes, so 10 rows at 4 bits take 5 bytes.
    if (rows <= 4 && width <= 4) {
        int line = width == 4 ? 0 : width == 2 ? 1 : 2;
        return kSpecialSizes[line][rows - 1];
    }
    return static_cast<uint32_t>((uint64_t(rows) * width + 7) / 8);
}

std::string EncodeInts(const std::vector<int64_t>& values, int width, bool littleEndian) {
    uint32_t rows = static_cast<uint32_t>(values.size());
    std::string out(SizeForWidth(rows, width), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    if (width == 0) return out;
    // Sub-byte values are packed from the low bits of each byte: at width 2, rows 0 to 3 sit at
    // bits 0, 2, 4 and 6 of byte 0. out starts zeroed, so OR places them.
    if (width < 8) {
        int perByte = 8 / width;
        uint8_t mask = static_cast<uint8_t>((1 << width) - 1);
        for (uint32_t i = 0; i < rows; ++i)
            p[i / perByte] |= static_cast<uint8_t>((values[i] & mask) << (width * (i % perByte)));
        return out;
    }
    int bytes = width / 8;
    for (uint32_t i = 0; i < rows; ++i) PutEntry(p + size_t(i) * bytes, bytes, static_cast<uint64_t>(values[i]), littleEndian);
    return out;
}

template <typename T>
void DecodeNative(const uint8_t* data, uint32_t rows, std::vector<int64_t>& out) {
    for (uint32_t i = 0; i < rows; ++i) {
        T v;
        std::memcpy(&v, data + size_t(i) * sizeof(T), sizeof(T));
        out[i] = v;
    }
}

void DecodeInts(const uint8_t* data, uint32_t rows, int width, bool littleEndian, std::vector<int64_t>& out) {
    out.assign(rows, 0);
    if (width == 0) return;
    if (width < 8) {
        int perByte = 8 / width;
        int mask = (1 << width) - 1;
        // Sub-byte entries are unsigned; only widths of 8 bits and more are sign-extended.
        for (uint32_t i = 0; i < rows; ++i) out[i] = (data[i / perByte] >> (width * (i % perByte))) & mask;
        return;
    }
    int bytes = width / 8;
    // When the file's byte order matches the machine's, entries are copied directly; memcpy avoids
    // unaligned reads.
    if (littleEndian && std::endian::native == std::endian::little) {
        switch (bytes) {
        case 1: for (uint32_t i = 0; i < rows; ++i) out[i] = int8_t(data[i]); return;
        case 2: DecodeNative<int16_t>(data, rows, out); return;
        case 4: DecodeNative<int32_t>(data, rows, out); return;
        default: DecodeNative<int64_t>(data, rows, out); return;
        }
    }
    for (uint32_t i = 0; i < rows; ++i) out[i] = GetEntry(data + size_t(i) * bytes, bytes, littleEndian);
}

namespace {

bool IsNameEnd(char c) { return c == ',' || c == '[' || c == ']' || c == ':'; }

bool ParseList(const std::string& s, size_t& i, std::vector<PropDef>& out, int depth) {
    // Nesting deeper than 20 levels is refused, which bounds the recursion.
    if (depth > 20) return false;
    if (i >= s.size() || s[i] == ']') return true;
    for (;;) {
        PropDef f;
        size_t start = i;
        while (i < s.size() && !IsNameEnd(s[i])) ++i;
        f.name = s.substr(start, i - start);
        if (f.name.empty()) return false;
        if (i < s.size() && s[i] == ':') {
            if (++i >= s.size()) return false;
            // Type letters are folded to upper case, and M is read as B. Anything after the letter
            // up to the next separator is skipped.
            char t = static_cast<char>(s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i]);
            if (t == 'M') t = 'B';
            // strchr finds the string's terminator for a zero byte, hence the separate test.
            if (!std::strchr("ILFDSB", t) || t == '\0') return false;
            f.type = t;
            while (i < s.size() && s[i] != ',' && s[i] != '[' && s[i] != ']') ++i;
        } else if (i < s.size() && s[i] == '[') {
            ++i;
            f.type = 'V';
            if (!ParseList(s, i, f.sub, depth + 1)) return false;
            if (i >= s.size() || s[i] != ']') return false;
            ++i;
        }
        bool duplicate = false;
        // Names are compared without ASCII letter case. The first of a repeated name is kept and
        // later ones are dropped.
        for (const auto& e : out) duplicate = duplicate || EqualNoCase(e.name, f.name);
        if (!duplicate) out.push_back(std::move(f));
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        return true;
    }
}

}  // namespace

bool ParseProps(const std::string& text, std::vector<PropDef>& out) {
    out.clear();
    size_t i = 0;
    // Requiring i at the end rejects leftover text, such as an unmatched "]".
    return ParseList(text, i, out, 0) && i == text.size();
}

bool ParseViewDescription(const std::string& text, PropDef& out) {
    std::vector<PropDef> list;
    if (!ParseProps(text, list) || list.size() != 1 || list[0].type != 'V') return false;
    out = std::move(list[0]);
    return true;
}

std::string FormatProp(const PropDef& prop) {
    if (prop.type == 'V') return prop.name + "[" + FormatProps(prop.sub) + "]";
    return prop.name + ":" + prop.type;
}

std::string FormatProps(const std::vector<PropDef>& props) {
    std::string out;
    for (size_t i = 0; i < props.size(); ++i) {
        if (i) out += ',';
        out += FormatProp(props[i]);
    }
    return out;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded and other bytes compare by value. A shorter string that is
        // a prefix of the other sorts first.
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

bool IsMemo(uint32_t length, uint32_t rows) {
    // Items longer than kMemoLength are memos. So are items over 100 bytes that exceed 1000000 /
    // (rows + 1): at 9999 rows the limit is 100, so 101 bytes make a memo.
    return length > kMemoLength || (length > 100 && length > 1000000 / (uint64_t(rows) + 1));
}

}  // namespace mk
