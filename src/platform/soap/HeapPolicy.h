#pragma once

// The process's heap policy, set once at start (by the program and by the benchmarks, which
// measure what the program does). List replies decode into strings of tens of megabytes, one per
// reload: the allocator serves such blocks from the heap and keeps the memory they free at its top,
// so that the next reply's string is written into pages the process already has instead of fresh
// ones, whose first touch costs more than the decoding itself.

namespace soap {

void useReplyHeapPolicy();

} // namespace soap
