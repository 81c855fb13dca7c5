#pragma once
// A set of cells of a board at most 16 columns wide and 32 rows high, as one 512-bit word
// array. Cell (x, y) is bit y * 16 + x, so every row is one 16-bit lane and four rows share a
// 64-bit word; a board narrower than 16 columns simply leaves the high bits of each lane unused.
// The no-guess check keeps everything the player knows in these sets, which makes "the unknown
// neighbours of a cell" a few shifts and masks instead of a walk over a grid.
#include <array>
#include <bit>
#include <cstdint>

namespace zelvar {

class CellSet {
public:
    static constexpr int kStride = 16;
    static constexpr int kMaxRows = 32;
    static constexpr int kWords = 8;
    static constexpr int kBits = kWords * 64;

    static constexpr int index(int x, int y) { return y * kStride + x; }
    static constexpr int xOf(int cell) { return cell & (kStride - 1); }
    static constexpr int yOf(int cell) { return cell / kStride; }

    // Every cell of a width x height board.
    static CellSet board(int width, int height) {
        CellSet s;
        const std::uint32_t lane = width >= 16 ? 0xFFFFu : ((1u << width) - 1u);
        for (int y = 0; y < height; ++y) s.setRow(y, lane);
        return s;
    }
    static CellSet single(int cell) {
        CellSet s;
        s.set(cell);
        return s;
    }

    bool test(int cell) const { return (_w[cell >> 6] >> (cell & 63)) & 1u; }
    void set(int cell) { _w[cell >> 6] |= std::uint64_t{1} << (cell & 63); }
    void reset(int cell) { _w[cell >> 6] &= ~(std::uint64_t{1} << (cell & 63)); }
    void assign(int cell, bool on) { on ? set(cell) : reset(cell); }

    // The 16 bits of row y (0 for rows outside 0..31).
    std::uint32_t row(int y) const {
        if (y < 0 || y >= kMaxRows) return 0;
        return static_cast<std::uint32_t>(_w[y >> 2] >> ((y & 3) * 16)) & 0xFFFFu;
    }
    void setRow(int y, std::uint32_t bits) {
        const int shift = (y & 3) * 16;
        _w[y >> 2] = (_w[y >> 2] & ~(std::uint64_t{0xFFFF} << shift)) | (std::uint64_t{bits & 0xFFFFu} << shift);
    }

    // The 3 x 3 block centred on (x, y) as nine bits: bit (dy + 1) * 3 + (dx + 1). Cells
    // outside the board read as absent.
    std::uint32_t around(int x, int y) const {
        std::uint32_t m = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            const std::uint32_t r = row(y + dy);
            const std::uint32_t bits = x > 0 ? (r >> (x - 1)) & 7u : (r << 1) & 7u;
            m |= bits << ((dy + 1) * 3);
        }
        return m;
    }

    int count() const {
        int n = 0;
        for (auto w : _w) n += std::popcount(w);
        return n;
    }
    bool any() const {
        std::uint64_t o = 0;
        for (auto w : _w) o |= w;
        return o != 0;
    }
    bool empty() const { return !any(); }
    // The lowest cell in the set, -1 when empty.
    int first() const {
        for (int i = 0; i < kWords; ++i)
            if (_w[i]) return i * 64 + std::countr_zero(_w[i]);
        return -1;
    }

    // Calls f(cell) for every cell in ascending order (reading order on the board).
    template <class F>
    void forEach(F&& f) const {
        for (int i = 0; i < kWords; ++i)
            for (std::uint64_t w = _w[i]; w; w &= w - 1) f(i * 64 + std::countr_zero(w));
    }

    CellSet& operator|=(const CellSet& o) {
        for (int i = 0; i < kWords; ++i) _w[i] |= o._w[i];
        return *this;
    }
    CellSet& operator&=(const CellSet& o) {
        for (int i = 0; i < kWords; ++i) _w[i] &= o._w[i];
        return *this;
    }
    CellSet& operator-=(const CellSet& o) {
        for (int i = 0; i < kWords; ++i) _w[i] &= ~o._w[i];
        return *this;
    }
    friend CellSet operator|(CellSet a, const CellSet& b) { return a |= b; }
    friend CellSet operator&(CellSet a, const CellSet& b) { return a &= b; }
    // Set difference.
    friend CellSet operator-(CellSet a, const CellSet& b) { return a -= b; }
    bool intersects(const CellSet& o) const {
        std::uint64_t x = 0;
        for (int i = 0; i < kWords; ++i) x |= _w[i] & o._w[i];
        return x != 0;
    }
    bool operator==(const CellSet&) const = default;

    // The set grown by one cell in all eight directions, clipped to `boardCells`.
    CellSet dilated(const CellSet& boardCells) const {
        CellSet grown;
        for (int y = 0; y < kMaxRows; ++y) {
            const std::uint32_t r = row(y - 1) | row(y) | row(y + 1);
            if (r) grown.setRow(y, r | (r << 1) | (r >> 1));
        }
        return grown &= boardCells;
    }

private:
    std::array<std::uint64_t, kWords> _w{};
};

}  // namespace zelvar
