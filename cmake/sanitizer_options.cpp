// Run-time defaults compiled into every executable of the sanitizer tree, so
// that they hold however a binary is started (ctest, scripts/test, by hand).
// ASAN_OPTIONS still overrides them.
//
// intercept_tls_get_addr=0: the runtime's __tls_get_addr hook guesses the
// bounds of a module's dynamic TLS block from an old glibc's block header. On
// this glibc there is no such header: a block that lands at page offset 16
// makes it read the allocator's chunk header instead, and the leak checker
// then scans an unmapped range and dies ("Tracer caught signal 11"). Without
// the hook the checker still finds everything a TLS block holds, since the
// block is a heap allocation the C library keeps a pointer to; only that
// guessed range is lost. tests/sanitizer/dtls_probe shows both sides.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
	return "intercept_tls_get_addr=0";
}
