#pragma once
// What the processes that hold the vault key free is overwritten at once, so a passphrase or an
// entry's words do not wait in freed memory for reuse: glibc fills every freed block (its
// per-thread cache, which would skip that, is off), and in the window WebKit's own allocator gives
// way to glibc. Both choices are read as a process starts, so the program starts itself once more
// with them set, and they are taken away again before it starts any process of its own.

namespace veyra {

// Call first thing in main. `engine`: WebKit's allocator is to give way too.
void restart_with_wiping_allocator(char** argv, bool engine);

// Once every library has read its choice (for WebKit: once a web context exists), so that child
// processes keep their own allocators.
void clear_allocator_choices();

}  // namespace veyra
