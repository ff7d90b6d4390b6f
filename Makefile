# Set-up, build, run and test on Debian 12. `make run` and `make test` install what is missing.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := cmake g++ ninja-build qt6-base-dev qt6-svg-dev libgl-dev libgtest-dev \
	fonts-noto-cjk qt6-translations-l10n xvfb xauth
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test test-san format clean

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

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

# The same tests with address and undefined-behaviour sanitizers.
test-san: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

format: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
