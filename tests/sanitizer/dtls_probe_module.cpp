// A module with a small thread-local block, loaded by dtls_probe. The block is
// allocated by the C library on the first access from each thread.
#include <cstdlib>

namespace {
thread_local void *slot[2];
}

extern "C" __attribute__((visibility("default"))) void **dtls_probe_slot() {
	return slot;
}
