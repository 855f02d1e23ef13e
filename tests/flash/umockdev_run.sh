#!/bin/sh
# Runs a test program under umockdev-wrapper. Its preload comes before the
# AddressSanitizer runtime in a sanitizer build, which is fine for these tests.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
