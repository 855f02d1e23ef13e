#!/bin/sh
# Runs a test program under umockdev-wrapper. Its preload comes before the
# AddressSanitizer runtime in a sanitizer build, which is fine for these tests.
# Under ThreadSanitizer the test bed's own threads (GLib, not instrumented) are left out.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(dirname "$0")/umockdev_tsan.supp"
export ASAN_OPTIONS TSAN_OPTIONS
exec umockdev-wrapper "$@"
