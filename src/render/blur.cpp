// blur.cpp — the in-place blur, its serial chain cut into eight lanes that run side by side.
//
// Per channel, with N = 255 - L for the new left neighbour L and g(p) = 127 - floor(p / 2), a step
// of the blur is exactly, with no carries between bytes,
//   N' = avg_up(avg_up(N, 3), g(right)) + avg_up(g(below-left), g(below-right)),
// avg_up(a, b) = ceil((a + b) / 2) being the byte mean pavgb. Only N chains the elements.
// A chain forgets where it started: per channel a step is monotone in L and shrinks differences
// about fourfold, so chains from the darkest and the brightest L mostly agree within a few
// elements, and from there on they are the true chain. A lane starts where they meet. Where they
// never do (any flat channel of 2 or more has two fixed points), the lane before runs on.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "render/filters.h"
#include "render/simd.h"
#include "render/vec.h"

namespace {

constexpr int32_t lanes = 8;

// The fade at `level` as the blur stores its elements; 255 keeps even the top byte.
uint32_t faded(uint32_t p, uint32_t level) {
  return level == 255 ? p : fade(p, level);
}

// The chain one element at a time over elements from..to, from the new element `left` before
// them; each is stored faded. Returns the last element, unfaded.
uint32_t plain(uint32_t* buf, int32_t width, int32_t from, int32_t to, uint32_t left,
               uint32_t level) {
  for (int32_t k = from; k <= to; k++) {
    left = avg(avg(left, buf[k + 1]), avg(buf[k + width - 1], buf[k + width + 1]));
    buf[k] = faded(left, level);
  }
  return left;
}

// The lanes' common work: lane j blurs base[j][0..steps), all in step. Its first hold outputs go
// to side instead, since the lane before still reads them as old pixels of its row below.
struct job {
  int32_t width, steps, hold;
  uint32_t* base[lanes];
  uint32_t left[lanes];  // the new element before each lane's first
  uint32_t last[lanes];  // each lane's last element once it has run, unfaded
  int cap;               // the fade as a per-byte minimum; -1 for none
  uint32_t* side;        // hold outputs per lane
  uint32_t* ring;        // g of every lane's right neighbour, a step per slot: size + 4 slots
  int32_t size;          // width + 8 or more, a multiple of 4
};

// Four rows of four pixels to four columns (within each 128-bit half).
void tr(__m128i* x) {
  const __m128i a = _mm_unpacklo_epi32(x[0], x[1]), b = _mm_unpackhi_epi32(x[0], x[1]);
  const __m128i c = _mm_unpacklo_epi32(x[2], x[3]), d = _mm_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm_unpacklo_epi64(a, c), x[1] = _mm_unpackhi_epi64(a, c);
  x[2] = _mm_unpacklo_epi64(b, d), x[3] = _mm_unpackhi_epi64(b, d);
}

// 127 - p / 2, per byte.
__m128i g(__m128i p) {
  return _mm_andnot_si128(_mm_srli_epi16(p, 1), _mm_set1_epi8(0x7F));
}

// Both paths go in rounds of four steps: loads give four steps of one lane each, which tr turns
// into one step of four lanes, and back for the stores. The 128-bit path holds lanes 0-3 and 4-7 in
// two vectors, AVX2 lanes i and i + 4 in the halves of one. The pixel right of step s lies
// below-right of step s - w and below-left of step s - w + 2, so a round loads only the right
// neighbours of the steps w ahead, whose g serve as below-right now and stay in the ring until they
// serve as right. The ring is fed a whole round per four slots; the first rounds only feed it, and
// what slot 0 gets is copied past the end, so that four slots can be read from anywhere.
// A round is inlined into a loop per phase, so that where the lanes write their own pixels, their
// eight pointers serve loads and stores alike and stay in registers.
struct chain128 {
  __m128i n[2], f[2][4];  // n: N; f: g fed last
  __m128i *put, *get;     // the ring slots of the next feed and of step t
};

VEC_INLINE void round_v128(chain128& c, uint32_t* const* in, uint32_t* const* out, int32_t t,
                           int32_t w, __m128i* ring, __m128i* end, bool blur, bool capped,
                           __m128i cap) {
  const __m128i three = _mm_set1_epi8(3), ones = _mm_set1_epi8(-1);
#pragma GCC unroll 2
  for (int v = 0; v < 2; v++) {
    const __m128i bl[2] = {c.f[v][2], c.f[v][3]};  // g below-left of steps t, t + 1
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
      c.f[v][i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[4 * v + i] + t + w + 1));
    tr(c.f[v]);
#pragma GCC unroll 4
    for (int e = 0; e < 4; e++) {
      _mm_store_si128(c.put + 2 * e + v, c.f[v][e] = g(c.f[v][e]));
      if (c.put == ring) _mm_store_si128(end + 2 * e + v, c.f[v][e]);
    }
    if (!blur) continue;
    __m128i x[4];  // the new pixels, per step, then per lane
#pragma GCC unroll 4
    for (int e = 0; e < 4; e++) {
      const __m128i right = _mm_load_si128(c.get + 2 * e + v);
      const __m128i below = _mm_avg_epu8(e < 2 ? bl[e] : c.f[v][e - 2], c.f[v][e]);
      c.n[v] = _mm_add_epi8(_mm_avg_epu8(_mm_avg_epu8(c.n[v], three), right), below);
      x[e] = _mm_xor_si128(c.n[v], ones);
      if (capped) x[e] = _mm_min_epu8(x[e], cap);
    }
    tr(x);
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * v + i] + t), x[i]);
  }
  c.put = c.put + 8 == end ? ring : c.put + 8;
  if (blur) c.get = c.get + 8 >= end ? c.get + 8 - (end - ring) : c.get + 8;
}

template <bool capped> void lanes_v128(job& b) {
  const __m128i cap = _mm_set1_epi32(b.cap), ones = _mm_set1_epi8(-1);
  const int32_t w = b.width, lead = (w + 3) & ~3;  // lead: steps of feeding only
  __m128i* const ring = reinterpret_cast<__m128i*>(b.ring);
  __m128i* const end = ring + 2 * b.size;
  chain128 c = {};
  c.put = ring, c.get = ring + 2 * (lead - w);
  for (int v = 0; v < 2; v++)
    c.n[v] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.left + 4 * v)), ones);
  uint32_t* in[lanes];
  uint32_t* held[lanes];
  for (int j = 0; j < lanes; j++) in[j] = b.base[j], held[j] = b.side + j * b.hold;
  int32_t t = -lead;
  for (; t < 0; t += 4) round_v128(c, in, held, t, w, ring, end, false, capped, cap);
  for (; t < b.hold; t += 4) round_v128(c, in, held, t, w, ring, end, true, capped, cap);
  for (const int32_t steps = b.steps; t < steps; t += 4)
    round_v128(c, in, in, t, w, ring, end, true, capped, cap);
  for (int v = 0; v < 2; v++)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.last + 4 * v), _mm_xor_si128(c.n[v], ones));
}

#if PALUNE_X86

VEC_AVX2 void tr(__m256i* x) {
  const __m256i a = _mm256_unpacklo_epi32(x[0], x[1]), b = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i c = _mm256_unpacklo_epi32(x[2], x[3]), d = _mm256_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm256_unpacklo_epi64(a, c), x[1] = _mm256_unpackhi_epi64(a, c);
  x[2] = _mm256_unpacklo_epi64(b, d), x[3] = _mm256_unpackhi_epi64(b, d);
}

VEC_AVX2 __m256i g(__m256i p) {
  return _mm256_andnot_si256(_mm256_srli_epi16(p, 1), _mm256_set1_epi8(0x7F));
}

// The same with one vector; the names mean what they do in round_v128.
struct chain256 {
  __m256i n, f[4];
  __m256i *put, *get;
};

VEC_AVX2 VEC_INLINE void round_avx2(chain256& c, uint32_t* const* in, uint32_t* const* out,
                                    int32_t t, int32_t w, __m256i* ring, __m256i* end, bool blur,
                                    bool capped, __m256i cap) {
  const __m256i three = _mm256_set1_epi8(3), ones = _mm256_set1_epi8(-1);
  const __m256i bl[2] = {c.f[2], c.f[3]};
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++)
    c.f[i] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in[i + 4] + t + w + 1),
                                 reinterpret_cast<const __m128i*>(in[i] + t + w + 1));
  tr(c.f);
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++) {
    _mm256_store_si256(c.put + e, c.f[e] = g(c.f[e]));
    if (c.put == ring) _mm256_store_si256(end + e, c.f[e]);
  }
  c.put = c.put + 4 == end ? ring : c.put + 4;
  if (!blur) return;
  __m256i x[4];
#pragma GCC unroll 4
  for (int e = 0; e < 4; e++) {
    const __m256i right = _mm256_load_si256(c.get + e);
    const __m256i below = _mm256_avg_epu8(e < 2 ? bl[e] : c.f[e - 2], c.f[e]);
    c.n = _mm256_add_epi8(_mm256_avg_epu8(_mm256_avg_epu8(c.n, three), right), below);
    x[e] = _mm256_xor_si256(c.n, ones);
    if (capped) x[e] = _mm256_min_epu8(x[e], cap);
  }
  tr(x);
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++)
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out[i + 4] + t),
                         reinterpret_cast<__m128i*>(out[i] + t), x[i]);
  c.get = c.get + 4 >= end ? c.get + 4 - (end - ring) : c.get + 4;
}

template <bool capped> VEC_AVX2 void lanes_avx2(job& b) {
  const __m256i cap = _mm256_set1_epi32(b.cap), ones = _mm256_set1_epi8(-1);
  const int32_t w = b.width, lead = (w + 3) & ~3;
  __m256i* const ring = reinterpret_cast<__m256i*>(b.ring);
  __m256i* const end = ring + b.size;
  chain256 c = {};
  c.n = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.left)), ones);
  c.put = ring, c.get = ring + (lead - w);
  uint32_t* in[lanes];
  uint32_t* held[lanes];
  for (int j = 0; j < lanes; j++) in[j] = b.base[j], held[j] = b.side + j * b.hold;
  int32_t t = -lead;
  for (; t < 0; t += 4) round_avx2(c, in, held, t, w, ring, end, false, capped, cap);
  for (; t < b.hold; t += 4) round_avx2(c, in, held, t, w, ring, end, true, capped, cap);
  for (const int32_t steps = b.steps; t < steps; t += 4)
    round_avx2(c, in, in, t, w, ring, end, true, capped, cap);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.last), _mm256_xor_si256(c.n, ones));
}
#endif

}  // namespace

// The lanes' buffers are static, sized for buffers up to the screen's size and rows up to
// `widest`; anything larger takes the plain loop.
constexpr int32_t widest = 1024;
struct alignas(32) step {  // a ring slot
  uint32_t lane[lanes];
};
static step ring[((widest + 11) & ~3) + 4];
static uint32_t side[lanes * ((widest + 4) & ~3) + w * h + widest + 8];

namespace {

// Elements first..last, first > width, last <= (height - 1) * width - 2, each stored faded.
// Returns the new element `last`, unfaded, or the one before `first` if there are none.
uint32_t run(uint32_t* buf, int32_t width, int32_t height, int32_t first, int32_t last,
             uint32_t level) {
  job b;
  b.cap = level == 255 ? -1 : fade_bytes(level);
  b.width = width;
  b.hold = (width + 4) & ~3;  // the lane before reads up to width + 1 elements into this one
  b.size = (width + 11) & ~3;
  const int32_t seg = (last - first + 1) / lanes;  // a lane's nominal length
  if (seg < 2 * b.hold + 16 || width > widest || width * height > w * h)
    return plain(buf, width, first, last, buf[first - 1], level);
  // Each cut races the darkest and brightest chains over at most half a lane, before any write.
  int32_t at[lanes + 1] = {first};  // each lane's first element, then the end
  int32_t n = 1;                    // lanes with a known start
  b.left[0] = buf[first - 1];
  for (int32_t j = 1; j < lanes; j++) {
    uint32_t lo = 0, hi = ~0u;  // the two chains' last values
    int32_t k = first + j * seg;
    for (const int32_t end = k + seg / 2; k < end && lo != hi; k++) {
      const uint32_t x = buf[k + 1], y = avg(buf[k + width - 1], buf[k + width + 1]);
      lo = avg(avg(lo, x), y), hi = avg(avg(hi, x), y);
    }
    if (lo == hi) at[n] = k, b.left[n++] = lo;
  }
  at[n] = last + 1;
  b.steps = last + 1;
  for (int32_t j = 0; j < n; j++) b.steps = std::min(b.steps, at[j + 1] - at[j]);
  b.steps &= ~3;
  assert(b.steps >= b.hold + 4);
  b.ring = ring[0].lane;
  // Lanes left without a start blur a zeroed scratch area; the feed starts up to 2 before a lane.
  const int32_t scratch = n < lanes ? b.steps + width + 8 : 0;
  assert(lanes * b.hold + scratch <= static_cast<int32_t>(std::size(side)));
  b.side = side;
  std::fill_n(b.side + lanes * b.hold, scratch, 0u);
  for (int32_t j = 0; j < lanes; j++) {
    b.base[j] = j < n ? buf + at[j] : b.side + lanes * b.hold + 4;
    if (j >= n) b.left[j] = 0;
  }
  // AVX-512 takes the AVX2 path: sixteen lanes in 512-bit vectors, tried, ran slower (Zen 4), and
  // so did sixteen as two chains of 256-bit vectors. Nor is the chain faster on 16-bit lanes,
  // where a step is add, shift, add, (N + 2 g(right) + 6) / 4 + below: splitting the bytes into
  // words and joining them again costs more than the averages' wait.
  // Without a fade the lanes drop the per-byte minimum, four of a round's some 56 vector steps.
  const bool capped = b.cap != -1;
#if PALUNE_X86
  if (vec != simd::v128)
    capped ? lanes_avx2<true>(b) : lanes_avx2<false>(b);
  else
#endif
    capped ? lanes_v128<true>(b) : lanes_v128<false>(b);
  // The rest of each lane, then the held outputs, once nothing reads old pixels any more.
  uint32_t end = 0;  // the last lane's last element
  for (int32_t j = 0; j < n; j++)
    end = plain(buf, width, at[j] + b.steps, at[j + 1] - 1, b.last[j], level);
  for (int32_t j = 0; j < n; j++)
    std::memcpy(buf + at[j], b.side + j * b.hold, sizeof(uint32_t) * b.hold);
  return end;
}

// Whether p[0..16) are all 0.
bool dark16(const uint32_t* p) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  const __m128i x = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                 _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_setzero_si128())) == 0xFFFF;
}

// The first element of p[0..n) that is not 0, or n.
int32_t first_lit(const uint32_t* p, int32_t n) {
  int32_t k = 0;
  while (k + 16 <= n && dark16(p + k)) k += 16;
  while (k < n && p[k] == 0) k++;
  return k;
}

// The last element of p[0..n) that is not 0, or -1.
int32_t last_lit(const uint32_t* p, int32_t n) {
  int32_t k = n;
  while (k >= 16 && dark16(p + k - 16)) k -= 16;
  while (k > 0 && p[k - 1] == 0) k--;
  return k - 1;
}

#if PALUNE_X86
// The same over the black rows above and below the colour in 64 elements a test: the scans read
// most of the screen, at two 256-bit loads a cycle.
VEC_AVX2 bool dark64(const uint32_t* p) {
  const __m256i* q = reinterpret_cast<const __m256i*>(p);
  __m256i x[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++) x[i] = _mm256_loadu_si256(q + i);
  const __m256i y =
      _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(x[0], x[1]), _mm256_or_si256(x[2], x[3])),
                      _mm256_or_si256(_mm256_or_si256(x[4], x[5]), _mm256_or_si256(x[6], x[7])));
  return _mm256_testz_si256(y, y);
}

VEC_AVX2 int32_t first_lit_avx2(const uint32_t* p, int32_t n) {
  int32_t k = 0;
  while (k + 64 <= n && dark64(p + k)) k += 64;
  return k + first_lit(p + k, n - k);
}

VEC_AVX2 int32_t last_lit_avx2(const uint32_t* p, int32_t n) {
  int32_t k = n;
  while (k >= 64 && dark64(p + k - 64)) k -= 64;
  return last_lit(p, k);
}
#endif

// first_lit and last_lit on the widest path the machine has.
int32_t first_lit_fast(const uint32_t* p, int32_t n) {
#if PALUNE_X86
  if (vec != simd::v128) return first_lit_avx2(p, n);
#endif
  return first_lit(p, n);
}
int32_t last_lit_fast(const uint32_t* p, int32_t n) {
#if PALUNE_X86
  if (vec != simd::v128) return last_lit_avx2(p, n);
#endif
  return last_lit(p, n);
}

}  // namespace

// Black stays black: a step whose inputs are all 0 writes 0, and so does the fade. Up to the
// last element but one of the row two above the first with colour (the last reads that row's
// first element), and from the first element of the row after the last with colour, every input
// of a step is 0 but the new left neighbour. At the top that is 0 too; at the bottom the chain
// entering the black rows dies out within a few elements, since each step quarters it.
void bl(uint32_t* buf, int32_t width, int32_t height, uint32_t level) {
  assert(width >= 1 && height >= 2 && level <= 255);
  const int32_t n = width * height, lit = first_lit_fast(buf, n);
  if (lit == n) return;
  const int32_t top = lit / width, end = last_lit_fast(buf, n) / width + 1;  // rows with colour
  const int32_t first = std::max(width + 1, (top - 1) * width - 1), last = (height - 1) * width - 2;
  const int32_t stop = std::min(last, end * width - 1);  // the last element with colour near
  uint32_t left = run(buf, width, height, first, stop, level);
  for (int32_t k = std::max(first, stop + 1); k <= last && left != 0; k++)
    left = plain(buf, width, k, k, left, level);
  if (level == 255) return;
  // The elements the blur never writes still take the fade.
  for (int32_t k = 0; k <= width; k++) buf[k] = fade(buf[k], level);
  for (int32_t k = last + 1; k < n; k++) buf[k] = fade(buf[k], level);
}
