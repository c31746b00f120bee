// Places a loaded module's dynamic thread-local block at a page offset of 16,
// where the sanitizer runtime's __tls_get_addr hook takes the allocator's
// chunk header for an old glibc's block header and hands the leak checker a
// range that is not mapped. Run in the sanitizer tree:
//
//   dtls_probe MODULE held      a heap block kept only through the TLS slot
//   dtls_probe MODULE dropped   the same block, then the slot cleared: a leak
//
// The leak check at exit must neither crash nor lose what the slot holds, and
// must still report the dropped block.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kBlockSize = 16; // the module's TLS size: malloc(16)
constexpr std::size_t kLeakSize = 1337; // recognisable in the report
constexpr int kMaxFill = 4096;
void *fill[kMaxFill];

// Kept out of line so that no copy of the pointer is left in main's frame.
__attribute__((noinline)) void store(void **slot, bool drop) {
	slot[0] = std::malloc(kLeakSize);
	std::memset(slot[0], 0x5a, kLeakSize);
	if (drop) {
		*static_cast<void *volatile *>(&slot[0]) = nullptr;
	}
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 3 || (std::strcmp(argv[2], "held") != 0 && std::strcmp(argv[2], "dropped") != 0)) {
		std::fprintf(stderr, "usage: dtls_probe MODULE held|dropped\n");
		return 2;
	}
	void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
	if (module == nullptr) {
		std::fprintf(stderr, "dtls_probe: %s\n", dlerror());
		return 2;
	}
	auto slot_of = reinterpret_cast<void **(*)()>(dlsym(module, "dtls_probe_slot"));
	if (slot_of == nullptr) {
		std::fprintf(stderr, "dtls_probe: no dtls_probe_slot\n");
		return 2;
	}

	// Small blocks come out of one region one after another: allocate until
	// the next one lands at page offset 16, then let the C library allocate
	// the module's block there.
	std::uintptr_t previous = 0;
	std::uintptr_t stride = 0;
	int n = 0;
	for (; n < kMaxFill; ++n) {
		fill[n] = std::malloc(kBlockSize);
		const auto at = reinterpret_cast<std::uintptr_t>(fill[n]);
		stride = previous != 0 ? at - previous : 0;
		previous = at;
		if (stride != 0 && (at + stride) % kPage == 16) {
			break;
		}
	}
	void **slot = slot_of();
	const auto block = reinterpret_cast<std::uintptr_t>(slot);
	if (block % kPage != 16) {
		// The layout this probe relies on has changed: say so rather than pass
		// without having tried.
		std::fprintf(stderr, "dtls_probe: the TLS block is at page offset %zu, not 16\n",
				static_cast<std::size_t>(block % kPage));
		return 3;
	}
	store(slot, std::strcmp(argv[2], "dropped") == 0);
	std::printf("dtls_probe: TLS block at page offset 16 after %d fills\n", n);
	return 0;
}
