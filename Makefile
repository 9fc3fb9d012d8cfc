# make run   — install what is missing, build, start the desktop host
# make serve — same, but the loopback browser host (prints the address to open)
# make test  — install what is missing, build, run every test
# make install / make uninstall — the built program, its desktop entry, project file type and icon, into
#   PREFIX (default /usr/local), below DESTDIR when staging a package
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps frontend build build-asan run serve test test-unit test-frontend test-asan bench fuzz clean install uninstall

all: build

deps:
	bash tools/install-deps.sh

frontend: deps
	cd frontend && npm run build

build: frontend
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer build serves the unit tests and the fuzz seed replays only: nothing else is built there. It uses
# clang, which compiles the instrumented code in about half gcc's time; the program itself stays gcc's, so code
# that the two compilers read differently shows up as a failing unit test.
build-asan: frontend
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKSRN_SANITIZE=ON -DKSRN_UNIT_TESTS=ON -DKSRN_DESKTOP=OFF \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD_ASAN) -j $(JOBS) --target ksrn_unit_tests

run: build
	$(BUILD)/kestrune

serve: build
	$(BUILD)/kestrune --serve

RUN_FRONTEND_TESTS = cd frontend && npx vitest run --passWithNoTests
RUN_ASAN_TESTS = cd $(BUILD_ASAN) && ctest -L unit -j $(JOBS) --output-on-failure --timeout 300
RUN_TESTS = bash tools/start-test-services.sh && cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

test-frontend: deps
	$(RUN_FRONTEND_TESTS)

test-asan: build-asan
	$(RUN_ASAN_TESTS)

# Both builds, then every test; the wall time of each phase is printed at the end, whether it passed or not.
test:
	@start=$$(date +%s.%N); \
	$(MAKE) --no-print-directory build build-asan; status=$$?; built=$$(date +%s.%N); \
	if [ $$status -eq 0 ]; then ( $(RUN_FRONTEND_TESTS) ) && ( $(RUN_ASAN_TESTS) ) && ( $(RUN_TESTS) ); status=$$?; fi; \
	end=$$(date +%s.%N); \
	awk -v s=$$start -v b=$$built -v e=$$end 'BEGIN { printf "make test: build %.0f s, tests %.0f s, total %.0f s\n", b - s, e - b, e - s }'; \
	exit $$status

# make fuzz — every fuzz target under libFuzzer for FUZZ_SECONDS each, starting from its seed corpus
fuzz: frontend
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DKSRN_FUZZ=ON -DKSRN_SANITIZE=ON -DKSRN_DESKTOP=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target ksrn_fuzz_all
	for t in $(BUILD_FUZZ)/tests/fuzz/*_fuzz; do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$(basename $$t); \
	  $$t -max_total_time=$(FUZZ_SECONDS) $(BUILD_FUZZ)/corpus/$$(basename $$t) tests/fixtures/*/fuzz/$$(basename $$t) || exit 1; \
	done

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target ksrn_benches
	bash tools/run-benchmarks.sh

# The program and its desktop host library stay side by side (the program opens the library beside its own
# file); the command on the search path is a link to the program. The file manager learns the project type
# and the desktop entry that opens it; the system's caches are refreshed when installing for real.
APP_ID = com.vantorel.kestrune
LIBDIR = $(PREFIX)/lib/kestrune
INSTALLED = $(LIBDIR)/kestrune $(LIBDIR)/libkestrune-desktop.so $(PREFIX)/bin/kestrune \
  $(PREFIX)/share/applications/$(APP_ID).desktop $(PREFIX)/share/mime/packages/$(APP_ID).xml \
  $(PREFIX)/share/icons/hicolor/scalable/apps/$(APP_ID).svg
REFRESH_DESKTOP = if [ -z "$(DESTDIR)" ]; then \
	  ! command -v update-mime-database >/dev/null || update-mime-database $(PREFIX)/share/mime; \
	  ! command -v update-desktop-database >/dev/null || update-desktop-database -q $(PREFIX)/share/applications; \
	  ! command -v gtk-update-icon-cache >/dev/null || gtk-update-icon-cache -qtf $(PREFIX)/share/icons/hicolor; \
	fi

install:
	@test -x $(BUILD)/kestrune -a -f $(BUILD)/libkestrune-desktop.so || { echo "make install: nothing built in $(BUILD) (make build first)" >&2; exit 1; }
	install -Dm755 $(BUILD)/kestrune $(DESTDIR)$(LIBDIR)/kestrune
	install -Dm644 $(BUILD)/libkestrune-desktop.so $(DESTDIR)$(LIBDIR)/libkestrune-desktop.so
	install -d $(DESTDIR)$(PREFIX)/bin
	ln -sfn ../lib/kestrune/kestrune $(DESTDIR)$(PREFIX)/bin/kestrune
	install -d $(DESTDIR)$(PREFIX)/share/applications
	sed 's|@BINDIR@|$(PREFIX)/bin|' data/linux/$(APP_ID).desktop.in >$(DESTDIR)$(PREFIX)/share/applications/$(APP_ID).desktop
	install -Dm644 data/linux/$(APP_ID).xml $(DESTDIR)$(PREFIX)/share/mime/packages/$(APP_ID).xml
	install -Dm644 frontend/public/logo.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/$(APP_ID).svg
	@$(REFRESH_DESKTOP)

uninstall:
	rm -f $(addprefix $(DESTDIR),$(INSTALLED))
	-rmdir $(DESTDIR)$(LIBDIR) 2>/dev/null
	@$(REFRESH_DESKTOP)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) frontend/dist
