// Anonymous memory straight from the system in large aligned pieces, for buffers that live long
// and are cut up by their owner (the block cache's image chunks). Such a piece is faulted in a
// few large pages where the system offers transparent huge pages, instead of page by page. A
// helper thread keeps one piece ready ahead of need, its pages already cleared by the system, so
// that a reader filling new pieces does not wait for that.
#pragma once

#include <cstddef>

namespace nx::platform {

// Size and alignment of one piece: 2 MB, the size of a large page.
inline constexpr size_t kLargePieceBytes = size_t{2} << 20;

// A new piece of kLargePieceBytes, aligned to kLargePieceBytes, zero-filled by the system; null
// when the system refuses. Free it with FreeLargePiece.
void* AllocateLargePiece();

// Returns a piece from AllocateLargePiece to the system.
void FreeLargePiece(void* aPiece);

}  // namespace nx::platform
