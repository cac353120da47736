# The two set-up commands of the README (`make demo`, `make test`) and `make build`.
# Each installs what a fresh Debian machine lacks, then configures and builds
# the four builds: the Windows DLL, the Windows host programs, the native
# Linux build with the test bench, and the ThreadSanitizer build of the stress
# and integration tests.
.PHONY: all deps build test demo demo-native package bench format clean

JOBS ?= $(shell nproc)

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset dll >/dev/null
	cmake --build --preset dll -j $(JOBS)
	cmake --preset winhost >/dev/null
	cmake --build --preset winhost -j $(JOBS)
	cmake --preset native-debug >/dev/null
	cmake --build --preset native-debug -j $(JOBS)
	cmake --preset native-tsan >/dev/null
	cmake --build --preset native-tsan -j $(JOBS)
	@ln -sf build/native-debug/compile_commands.json compile_commands.json

test: build
	ctest --preset native-debug
	ctest --preset native-tsan

# The demo plays its town session with the real DLL under wine; demo-native
# plays the same session with the library built for Linux, on the bench.
demo: deps
	cmake --preset dll >/dev/null
	cmake --build --preset dll -j $(JOBS)
	cmake --preset winhost >/dev/null
	cmake --build --preset winhost -j $(JOBS) --target demo
	@scripts/demo build/dll/drelk_brantel.dll build/winhost/winhost/demo.exe $(CURDIR)/build/demo-wineprefix build/demo-game

demo-native: deps
	cmake --preset native-release >/dev/null
	cmake --build --preset native-release -j $(JOBS) --target brantel_demo
	@build/native-release/demo/brantel_demo

# The players' release package, build/dist/drelk_brantel-VERSION-win64.zip
# (scripts/package), from the product DLL.
package: deps
	cmake --preset dll >/dev/null
	cmake --build --preset dll -j $(JOBS)
	@scripts/package build/dll/drelk_brantel.dll build/dist

bench: BENCH_PREFIX = $(CURDIR)/build/bench-wineprefix
bench: BENCH_DLL = Z:$(subst /,\,$(CURDIR)/build/dll/drelk_brantel.dll)
bench: BENCH_DLL_SPEED = Z:$(subst /,\,$(CURDIR)/build/dll-speed/drelk_brantel.dll)
# Each program's results are kept in $(BENCH_OUT) for the summary at the end:
# Google Benchmark's JSON, callgrind's counts of the Fixed runs (the program,
# the benchmark, and its iterations) and the wine programs' "result:" lines.
bench: BENCH_OUT = build/bench
bench: CALLGRIND_RUNS = tick_bench/SteadyTickFixed/10000 tick_bench/SteadyTickFixed/20000 \
  menu_bench/ClosedMenuTickFixed/10000 menu_bench/ClosedMenuTickFixed/20000 \
  menu_bench/OpenMenuTickFixed/10000 menu_bench/OpenMenuTickFixed/20000 \
  menu_bench/MenuPressFixed/1000 menu_bench/MenuPressFixed/2000
bench: deps
	cmake --preset dll >/dev/null
	cmake --build --preset dll -j $(JOBS)
	cmake --preset native-release >/dev/null
	cmake --build --preset native-release -j $(JOBS)
	@rm -rf $(BENCH_OUT) && mkdir -p $(BENCH_OUT)
	@for b in build/native-release/tests/bench/*_bench; do [ -x "$$b" ] && "$$b" \
	  --benchmark_out=$(BENCH_OUT)/$$(basename $$b).json --benchmark_out_format=json; done
	@for run in $(CALLGRIND_RUNS); do set -- $$(echo $$run | tr / ' '); \
	  echo "callgrind: $$1 BM_$$2/iterations:$$3"; \
	  out=$(BENCH_OUT)/callgrind.$$1.$$2.$$3; \
	  valgrind -q --tool=callgrind --toggle-collect=drelk_hook_step --callgrind-out-file=$$out \
	    build/native-release/tests/bench/$$1 --benchmark_filter="BM_$$2/iterations:$$3\$$" >$$out.log 2>&1 \
	    || { cat $$out.log; exit 1; }; done
	cmake --preset winhost >/dev/null
	cmake --build --preset winhost -j $(JOBS) --target keyreads first_frame
	@tests/e2e/wine-env setup $(BENCH_PREFIX)
	@tests/e2e/wine-env run $(BENCH_PREFIX) build/winhost/winhost/first_frame.exe '$(BENCH_DLL)' | tee $(BENCH_OUT)/first_frame.txt
	cmake --preset dll-speed >/dev/null
	cmake --build --preset dll-speed -j $(JOBS) --target drelk_brantel
	cmake --build --preset winhost -j $(JOBS) --target dll_bench
	@tests/e2e/wine-env run $(BENCH_PREFIX) build/winhost/winhost/dll_bench.exe '$(BENCH_DLL)' '$(BENCH_DLL_SPEED)' | tee $(BENCH_OUT)/dll_bench.txt
	@tests/e2e/wine-env cleanup $(BENCH_PREFIX)
	@# The key reads and a session's frames in a process like a game's: its window in front, under a display of its own.
	cmake --build --preset winhost -j $(JOBS) --target frame_times
	@tests/e2e/run-foreground $(BENCH_PREFIX) build/bench-foreground build/winhost/winhost/keyreads.exe \
	  build/dll/drelk_brantel.dll | tee $(BENCH_OUT)/keyreads.txt
	@tests/e2e/run-foreground $(BENCH_PREFIX) build/bench-foreground build/winhost/winhost/frame_times.exe \
	  build/dll/drelk_brantel.dll | tee $(BENCH_OUT)/frame_times.txt
	@scripts/bench-summary $(BENCH_OUT) build/dll/drelk_brantel.dll

# Formats every C and C++ file as .clang-format says; `make test` checks it.
format: deps
	@scripts/check-format --fix

clean:
	rm -rf build compile_commands.json
