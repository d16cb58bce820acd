#pragma once
// A set of the values 0..255 in 32 bytes: element n is bit (n mod 8) of byte (n div 8), the layout stored
// in BLOB columns and shared by field-id sets and transaction-code sets. Values outside 0..255 are never
// members; including one does nothing. Everything is constexpr so constant sets cost no start-up work.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace qv {

class ByteSet {
public:
    using Bytes = std::array<std::uint8_t, 32>;

    constexpr ByteSet() = default;
    constexpr ByteSet(std::initializer_list<int> elements) {
        for (int n : elements) Include(n);
    }
    static constexpr ByteSet FromBytes(const Bytes& bytes) {
        ByteSet s;
        s.bytes_ = bytes;
        return s;
    }
    // Every element lo..hi (inclusive, clipped to 0..255).
    static constexpr ByteSet Range(int lo, int hi) {
        ByteSet s;
        for (int n = lo < 0 ? 0 : lo; n <= hi && n <= 255; ++n) s.Include(n);
        return s;
    }

    constexpr bool Has(int n) const {
        return n >= 0 && n <= 255 && (bytes_[n >> 3] >> (n & 7) & 1) != 0;
    }
    constexpr ByteSet& Include(int n) {
        if (n >= 0 && n <= 255) bytes_[n >> 3] = static_cast<std::uint8_t>(bytes_[n >> 3] | (1u << (n & 7)));
        return *this;
    }
    constexpr ByteSet& Exclude(int n) {
        if (n >= 0 && n <= 255) bytes_[n >> 3] = static_cast<std::uint8_t>(bytes_[n >> 3] & ~(1u << (n & 7)));
        return *this;
    }
    constexpr bool IsEmpty() const {
        for (auto b : bytes_)
            if (b != 0) return false;
        return true;
    }
    constexpr int Count() const {
        int c = 0;
        for (auto b : bytes_)
            for (unsigned v = b; v != 0; v &= v - 1) ++c;
        return c;
    }
    constexpr const Bytes& AsBytes() const { return bytes_; }

    constexpr ByteSet& operator|=(const ByteSet& o) {
        for (int i = 0; i < 32; ++i) bytes_[i] = static_cast<std::uint8_t>(bytes_[i] | o.bytes_[i]);
        return *this;
    }
    constexpr ByteSet& operator&=(const ByteSet& o) {
        for (int i = 0; i < 32; ++i) bytes_[i] = static_cast<std::uint8_t>(bytes_[i] & o.bytes_[i]);
        return *this;
    }
    constexpr ByteSet& operator-=(const ByteSet& o) {
        for (int i = 0; i < 32; ++i) bytes_[i] = static_cast<std::uint8_t>(bytes_[i] & ~o.bytes_[i]);
        return *this;
    }
    friend constexpr ByteSet operator|(ByteSet a, const ByteSet& b) { return a |= b; }
    friend constexpr ByteSet operator&(ByteSet a, const ByteSet& b) { return a &= b; }
    friend constexpr ByteSet operator-(ByteSet a, const ByteSet& b) { return a -= b; }
    friend constexpr bool operator==(const ByteSet& a, const ByteSet& b) = default;

private:
    Bytes bytes_{};
};

}  // namespace qv
