# Set-up, build, run and test on Debian 12. Every target installs what it is missing.
#   make run    build and start Sorvane
#   make test   build and run every test (engine and windows)
#   make package       the Debian package, in $(BUILD)/
#   make test-package  the package unpacked into a scratch root and checked, sorvane-find run from it
#   make test-tsan  the threaded tests under the thread sanitizer
#   make ci     what CI runs: make test, make test-package, make test-tsan, make test-san, make fuzz
BUILD ?= build
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := cmake g++ ninja-build pkg-config qt6-base-dev qt6-svg-dev libgl-dev libgtest-dev \
	libuchardet-dev \
	fonts-noto-cjk qt6-translations-l10n xvfb xauth \
	dpkg-dev file desktop-file-utils appstream clang-format-14 fuse3 python3-fusepy \
	lintian \
	pkg-config libpoppler-cpp-dev libarchive-dev libexpat1-dev libseccomp-dev libzstd-dev \
	python3 libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui \
	pandoc groff ghostscript
# sorvane-extract is built with Poppler, libarchive, Expat and libseccomp, the cache of documents'
# text with zstd; the tests' documents
# are made by LibreOffice, pandoc, groff and Ghostscript (tests/documents/make-documents.py).
# Only `make fuzz` needs clang and its runtime, which holds libFuzzer.
FUZZ_PACKAGES := clang libclang-rt-14-dev
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps deps-fuzz build run test package test-package test-san test-tsan fuzz ci format clean

# Installs those of the Debian packages $(1) that are missing.
define install-missing
	@missing=$$(for p in $(1); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi
endef

deps:
	$(call install-missing,$(DEBIAN_PACKAGES))

deps-fuzz: deps
	$(call install-missing,$(FUZZ_PACKAGES))

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found: start Sorvane with  xvfb-run -s '-screen 0 1280x800x24' make run  or from a desktop session."; \
		exit 1; \
	fi
	./$(BUILD)/src/app/sorvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Debian package (CPack; dpkg-shlibdeps finds the libraries' packages).
package: build
	cmake --build $(BUILD) --target package

test-package: package
	scripts/test-package.sh $(BUILD)

# The same tests with address and undefined-behaviour sanitizers (the window tests run offscreen).
test-san: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
		ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The tests of threaded code (the search run, its read-ahead, the window's search thread) built
# with the thread sanitizer. Qt's own libraries are not instrumented: reports that lie wholly
# inside them are suppressed (scripts/tsan-suppressions.txt), none of ours. The window tests start
# helper programs (QProcess forks a threaded process to run them): die_after_fork=0 lets them.
TSAN_BUILD ?= build-tsan
TSAN_ENGINE_TESTS := ContentPrefetch*:PrefetchResults*:SearchRun*:LegacyTree*:FolderWalk*:FileCollection*
TSAN_UI_TESTS := tst_search|tst_searchprefetch|tst_searchthread|tst_resultlist|tst_foldercheck|tst_matchlines
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests tst_search tst_searchprefetch \
		tst_searchthread tst_resultlist tst_foldercheck tst_matchlines
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
		$(TSAN_BUILD)/tests/engine/engine_tests --gtest_filter='$(TSAN_ENGINE_TESTS)' --gtest_brief=1
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
		QT_QPA_PLATFORM=offscreen ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) \
		-R '^($(TSAN_UI_TESTS))$$'

# Each fuzz target for FUZZ_SECONDS on its seed corpus (fuzz/corpus/); findings stay in
# $(FUZZ_BUILD)/fuzz-findings/.
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DSORVANE_FUZZ=ON -DSORVANE_BUILD_UI=OFF

fuzz: deps-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

ci: test test-package test-tsan test-san fuzz

format: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
