// tavrix-sim: the simulated board. Parses the options, maps the board's RAM,
// connects the console, starts the board's main thread on its fixed stack and
// runs the firmware from power-up.
//
// The process's first thread never runs firmware code: it waits for termination
// signals so that the terminal is always given back its settings.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

#include <host/board_wiring.h>
#include <host/flash_backend.h>
#include <host/gpio_backend.h>
#include <host/identity.h>
#include <host/ram.h>
#include <host/thread.h>
#include <host/uart_backend.h>
#include <zephyr/drivers/uart.h>
#include <host/usb_host.h>
#include <zephyr/kernel.h>

#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"
#include "py/ox_config.h"

#include "control_channel.h"
#include "display_output.h"
#include "script_mode.h"
#include "terminal_share.h"

#if __has_include(<supervisor/tavrix_main.h>)
#include <supervisor/tavrix_main.h>
#else
// The noreturn mark matters to board_main, which ends with this call and has no return statement
// after it.
[[noreturn]] void tavrix_main();
#endif

namespace {

// Printed to stdout for --help and to stderr after a usage error, as a plain string or a %s
// argument, so a percent sign in it would be harmless. The defaults it quotes (8192, 2048, the
// file names) are typed in by hand and have to follow the constants they describe.
constexpr const char *USAGE =
    "usage: tavrix-sim [options]\n"
    "       tavrix-sim [options] FILE.py [ARGS...]\n"
    "       tavrix-sim [options] -c TEXT [ARGS...]\n"
    "Runs the simulated board from power-up, with its console on this terminal\n"
    "(or on stdin/stdout when they are not a terminal). On a terminal, Ctrl-]\n"
    "quits.\n"
    "With FILE.py or -c TEXT, runs that one program in a fresh interpreter\n"
    "instance instead (sys.argv is [FILE.py or -c, ARGS...]) and exits with 0,\n"
    "1 after an uncaught exception, the SystemExit value, or 130 after\n"
    "KeyboardInterrupt.\n"
    "\n"
    "options:\n"
    "  --serial pty        serve the console on a new pseudo-terminal, whose path\n"
    "                      is printed at start-up (connect with picocom, screen\n"
    "                      or a host tool); --serial stdio (the default) uses\n"
    "                      this terminal or stdin/stdout\n"
    "  --data pty          serve the USB data channel (usb_cdc.data, when boot.py\n"
    "                      enables it) on a new pseudo-terminal, whose path is\n"
    "                      printed at start-up\n"
    "  --uart pty          serve the board's UART (board.UART(), TX/RX) on a new\n"
    "                      pseudo-terminal, whose path is printed at start-up;\n"
    "                      without it, the UART's TX is wired to its RX\n"
    "  --board FILE        the board's wiring: pins wired together, buttons, and\n"
    "                      devices on the I2C and SPI buses (see the README)\n"
    "  --control SOCKET    serve the control channel on a Unix socket at SOCKET\n"
    "  --display-png FILE  keep FILE a PNG picture of the wiring file's first\n"
    "                      display panel, rewritten after every refresh\n"
    "  --led-log FILE      append each change of the status LED to FILE\n"
    "  --kernel-log FILE   write the kernel console (printk) to FILE; '-' is\n"
    "                      stderr. Default: stderr, but while the console owns\n"
    "                      this terminal, tavrix-kernel.log (with '-' its lines\n"
    "                      then come between console lines, ended with CR LF)\n"
    "  --device-id HEX16   the chip's 8-byte device id as 16 hex digits\n"
    "                      (default 4B53544C00005284)\n"
    "  --drive SOCKET      serve the board's USB drive to host programs over NBD\n"
    "                      on a Unix socket (nbdfuse, nbdcopy, nbd-client,\n"
    "                      tools/tavrix-drive)\n"
    "  --flash FILE        the board's flash image, kept across runs (default\n"
    "                      tavrix-flash.img in the current directory, created\n"
    "                      erased when missing; script mode uses an image only\n"
    "                      when given one). In the environment,\n"
    "                      TAVRIX_FLASH_STRICT=0 lets a program over unerased\n"
    "                      bytes AND their bits instead of failing,\n"
    "                      TAVRIX_FLASH_FAIL_AT=N fails the Nth erase or program\n"
    "                      and TAVRIX_FLASH_CUT_AT=N cuts power during it (the\n"
    "                      simulator then exits with status 86)\n"
    "  --heap BYTES        script mode: the collected heap's starting size\n"
    "                      (default: the board's, 8192); a size beyond the\n"
    "                      board's RAM is taken from the PC's memory\n"
    "  --pystack BYTES     script mode: the Python stack's size (default: the\n"
    "                      board's, 2048; at least 512), from the PC's memory\n"
    "                      when the board's RAM cannot hold it\n"
    "  -h, --help          show this text\n";

// Filled by parse_options and read by the set-up steps in main. The strings point into argv and
// are not copies, so nothing here needs freeing.
struct options {
    const char *control_socket = nullptr;
    const char *led_log = nullptr;
    const char *kernel_log = nullptr;
    const char *flash_image = nullptr;
    uint8_t device_id[Z_HOST_DEVICE_ID_SIZE] = {};
    // Without this flag the device id is left as the host library has it, and device_id above is
    // not looked at.
    bool has_device_id = false;
    bool script = false;
    script_request request = {nullptr, nullptr, 0, 0, nullptr, size_t(TAVRIX_HEAP_START_SIZE_DEFAULT),
                              size_t(TAVRIX_PYSTACK_SIZE_DEFAULT)};
    // Set for FILE.py and left null for -c, whose text is already in the request; main reads a
    // file just when this is set.
    const char *script_file = nullptr;
    bool serial_pty = false;
    bool data_pty = false;
    bool uart_pty = false;
    const char *board_file = nullptr;
    const char *display_png = nullptr;
};

constexpr const char *DEFAULT_FLASH_IMAGE = "tavrix-flash.img";
// Where kernel lines go by default while the console owns the terminal: on
// a raw terminal they would run across the console's lines.
constexpr const char *DEFAULT_KERNEL_LOG = "tavrix-kernel.log";

// Holds real settings once terminal_is_raw is true; before that it must not be written back.
struct termios saved_terminal;
bool terminal_is_raw = false;

// Reached from normal exit, the quit key, a termination signal and a crash. Clearing the flag
// makes a second call do nothing, so the paths may overlap. TCSAFLUSH drops input not yet read, so
// leftover keystrokes do not land in the shell.
void restore_terminal() {
    if (terminal_is_raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        terminal_is_raw = false;
    }
}

// Ctrl-] on the terminal quits the simulator (the board never sees it).
constexpr uint8_t QUIT_KEY = 0x1D;

// Everything the console and the kernel wrote reaches the terminal before
// it gets its settings back.
void leave_terminal() {
    terminal_share_drain();
    restore_terminal();
}

// Ends the process with _exit, which skips the atexit handlers and the flushing of stdio; that is
// why the terminal and the streams are dealt with by hand here. The message goes out while the
// terminal is still raw, hence its CR LF line ends.
void quit_from_terminal() {
    terminal_share_drain();
    static const char text[] = "\r\ntavrix-sim: quit\r\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    restore_terminal();
    fflush(nullptr);
    _exit(0);
}

// Leaves everything as it is when stdin is not a terminal. In raw mode the terminal no longer
// turns Ctrl-C into SIGINT, so the key reaches the console as a plain byte.
void make_terminal_raw() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return;
    }
    struct termios raw = saved_terminal;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
        terminal_is_raw = true;
        atexit(restore_terminal);
        // Set just for a terminal that really went raw: in piped input the byte 0x1D stays
        // ordinary data.
        z_host_uart_set_escape(DEVICE_DT_GET(DT_CHOSEN(zephyr_console)), QUIT_KEY, quit_from_terminal);
    }
}

// A channel's pseudo-terminal survives a warm reset (a re-exec) as a real
// board's USB port does: its master descriptor is inherited, named in the
// environment variable of the channel.
struct pty_channel {
    const char *fd_env;
    const char *what;  // as printed: "tavrix-sim: <what> on /dev/pts/N"
};

// The process that follows a warm reset looks its descriptor up by these variable names, so each
// channel needs a name of its own.
constexpr pty_channel CONSOLE_PTY = {"TAVRIX_SIM_CONSOLE_PTY_FD", "console"};
constexpr pty_channel DATA_PTY = {"TAVRIX_SIM_DATA_PTY_FD", "USB data channel"};
constexpr pty_channel UART_PTY = {"TAVRIX_SIM_UART_PTY_FD", "UART"};

// Answers -1 when there is nothing usable to inherit, and open_pty then makes a new
// pseudo-terminal.
int inherited_pty(const pty_channel &channel) {
    const char *text = getenv(channel.fd_env);
    if (text == nullptr) {
        return -1;
    }
    const int fd = atoi(text);
    // The test for more than 2 turns away the standard descriptors and also the 0 that atoi gives
    // for text that is no number. ptsname fails on a descriptor that is not a pseudo-terminal's
    // master, such as a stale number.
    return fd > 2 && ptsname(fd) != nullptr ? fd : -1;
}

// A pseudo-terminal in raw mode for a channel; its path goes to stdout, so
// that a user or a test can connect to it.
int open_pty(const pty_channel &channel) {
    // An inherited master skips the set-up below and keeps the settings it has, so a program
    // connected to the other end is not disturbed.
    int master = inherited_pty(channel);
    if (master < 0) {
        // There is no O_CLOEXEC here: the descriptor has to stay open across the re-exec of a warm
        // reset. O_NOCTTY keeps it from becoming the process's controlling terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            fprintf(stderr, "tavrix-sim: cannot create a pseudo-terminal: %s\n", strerror(errno));
            exit(1);
        }
        struct termios raw;
        if (tcgetattr(master, &raw) == 0) {
            cfmakeraw(&raw);
            (void)tcsetattr(master, TCSANOW, &raw);
        }
        char number[16];
        snprintf(number, sizeof number, "%d", master);
        // The last argument replaces an old value, so a number that inherited_pty refused does not
        // stay in the environment.
        setenv(channel.fd_env, number, 1);
    }
    printf("tavrix-sim: %s on %s\n", channel.what, ptsname(master));
    // Stdout may be a pipe, where the line would sit in the buffer while the reader waits for the
    // path.
    fflush(stdout);
    return master;
}

// The format has to contain exactly one %s, which takes `arg`. Messages that need two values print
// for themselves instead, as in size_value.
[[noreturn]] void usage_error(const char *fmt, const char *arg) {
    fprintf(stderr, "tavrix-sim: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\n%s", USAGE);
    exit(2);
}

// Reads two digits per byte, first pair first: an id that begins with 4B53 gives out[0] = 0x4B and
// out[1] = 0x53. On false, `out` may already hold the bytes before the bad pair.
bool parse_hex_id(const char *text, uint8_t out[Z_HOST_DEVICE_ID_SIZE]) {
    if (strlen(text) != 2 * Z_HOST_DEVICE_ID_SIZE) {
        return false;
    }
    for (size_t i = 0; i < Z_HOST_DEVICE_ID_SIZE; ++i) {
        unsigned byte;
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        char *end;
        byte = (unsigned)strtoul(pair, &end, 16);
        // strtoul alone is too lenient: it would take "+5" or " 5" as 5 and stop at the end of the
        // pair, so both characters are checked as digits too.
        if (*end != 0 || !isxdigit((unsigned char)pair[0]) || !isxdigit((unsigned char)pair[1])) {
            return false;
        }
        out[i] = (uint8_t)byte;
    }
    return true;
}

// Moves the caller's index onto the value, so the parsing loop does not take it for an option. The
// value may itself begin with '-', as in "--kernel-log -".
const char *option_value(int argc, char **argv, int *i) {
    if (*i + 1 >= argc) {
        usage_error("%s needs a value", argv[*i]);
    }
    return argv[++*i];
}

// Base 0 lets the size be written as 8192, 0x2000 or 020000, which all mean the same number.
size_t size_value(int argc, char **argv, int *i, size_t minimum) {
    const char *name = argv[*i];
    const char *text = option_value(argc, argv, i);
    char *end;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 0);
    // strtoull accepts a minus sign and wraps the result round to a large number, so the sign is
    // looked for separately. errno, cleared above, reports a value too large for the type, and the
    // end pointer catches trailing text such as "8k".
    if (*text == '\0' || *end != '\0' || errno != 0 || value == 0 || value > 0x7FFFFFFF || text[0] == '-') {
        fprintf(stderr, "tavrix-sim: %s wants a positive number of bytes, not '%s'\n%s", name, text, USAGE);
        exit(2);
    }
    if (value < minimum) {
        fprintf(stderr, "tavrix-sim: %s wants at least %zu bytes, not '%s'\n%s", name, minimum, text, USAGE);
        exit(2);
    }
    return size_t(value);
}

// The program and its arguments: everything from `first` on.
void take_script(options *opts, int argc, char **argv, int first, const char *source_name) {
    opts->script = true;
    opts->request.source_name = source_name;
    // For "tavrix-sim --heap 16384 prog.py a b", argc is 6 and `first` is 3, so the program gets
    // three entries, beginning with "prog.py".
    opts->request.argc = argc - first;
    opts->request.argv = argv + first;
}

// Works from left to right, and a repeated option replaces the earlier value. The first word that
// is not an option, or -c, ends the loop, so options after it belong to the program and not to the
// simulator.
options parse_options(int argc, char **argv) {
    options opts;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(USAGE, stdout);
            exit(0);
        } else if (strcmp(arg, "--serial") == 0) {
            const char *mode = option_value(argc, argv, &i);
            if (strcmp(mode, "pty") != 0 && strcmp(mode, "stdio") != 0) {
                usage_error("--serial wants pty or stdio, not '%s'", mode);
            }
            opts.serial_pty = strcmp(mode, "pty") == 0;
        } else if (strcmp(arg, "--data") == 0 || strcmp(arg, "--uart") == 0) {
            const char *mode = option_value(argc, argv, &i);
            if (strcmp(mode, "pty") != 0) {
                fprintf(stderr, "tavrix-sim: %s wants pty, not '%s'\n%s", arg, mode, USAGE);
                exit(2);
            }
            (strcmp(arg, "--data") == 0 ? opts.data_pty : opts.uart_pty) = true;
        } else if (strcmp(arg, "--board") == 0) {
            opts.board_file = option_value(argc, argv, &i);
        } else if (strcmp(arg, "--display-png") == 0) {
            opts.display_png = option_value(argc, argv, &i);
        } else if (strcmp(arg, "--control") == 0) {
            opts.control_socket = option_value(argc, argv, &i);
        } else if (strcmp(arg, "--led-log") == 0) {
            opts.led_log = option_value(argc, argv, &i);
        } else if (strcmp(arg, "--kernel-log") == 0) {
            opts.kernel_log = option_value(argc, argv, &i);
        } else if (strcmp(arg, "--flash") == 0) {
            opts.flash_image = option_value(argc, argv, &i);
        } else if (strcmp(arg, "--drive") == 0) {
            // Takes effect at once instead of being kept in `opts`, unlike the other options that
            // name a file or socket.
            z_host_usb_set_drive_socket(option_value(argc, argv, &i));
        } else if (strcmp(arg, "--heap") == 0) {
            opts.request.heap_bytes = size_value(argc, argv, &i, 1);
        } else if (strcmp(arg, "--pystack") == 0) {
            opts.request.pystack_bytes = size_value(argc, argv, &i, size_t(TAVRIX_PYSTACK_SIZE_MIN));
        } else if (strcmp(arg, "-c") == 0) {
            if (i + 1 >= argc) {
                usage_error("%s needs a value", arg);
            }
            opts.request.text = argv[i + 1];
            opts.request.len = strlen(argv[i + 1]);
            take_script(&opts, argc, argv, i, "<string>");
            // sys.argv[0] is "-c", then the arguments after the text.
            argv[i + 1] = argv[i];
            // For "tavrix-sim -c TEXT x", i is 1 and argc is 4: slot 2, which held TEXT, now holds
            // "-c", and the list starts there with 4 - 1 - 1 = 2 entries, "-c" and "x". These two
            // lines override what take_script set.
            opts.request.argv = argv + i + 1;
            opts.request.argc = argc - i - 1;
            break;
        } else if (strcmp(arg, "--device-id") == 0) {
            const char *hex = option_value(argc, argv, &i);
            if (!parse_hex_id(hex, opts.device_id)) {
                usage_error("--device-id wants 16 hexadecimal digits, not '%s'", hex);
            }
            opts.has_device_id = true;
        } else {
            // A lone "-" ends up here as well, so it is refused and does not mean stdin.
            if (arg[0] == '-') {
                usage_error("unknown option %s", arg);
            }
            opts.script_file = arg;
            take_script(&opts, argc, argv, i, arg);
            break;
        }
    }
    return opts;
}

FILE *open_log(const char *path, const char *what) {
    // Append mode keeps the lines of earlier runs. The "e" closes the descriptor on exec, so after
    // a warm reset the new process opens the log for itself.
    FILE *stream = fopen(path, "ae");
    if (stream == nullptr) {
        fprintf(stderr, "tavrix-sim: cannot open %s %s: %s\n", what, path, strerror(errno));
        exit(1);
    }
    // Line buffering lets someone following the file see each line as soon as it ends.
    setvbuf(stream, nullptr, _IOLBF, 0);
    return stream;
}

// The board's flash chips live in the image file; the board itself always
// has one, a single program only when asked.
void open_flash_image(const options &opts) {
    // An image named on the command line wins in both modes. Without one, script mode opens no
    // file and the board uses the default name in the current directory.
    const char *image = opts.flash_image != nullptr ? opts.flash_image : opts.script ? nullptr : DEFAULT_FLASH_IMAGE;
    if (image != nullptr) {
        const int result = z_host_flash_open_file(image);
        if (result != 0) {
            // The result is a negative errno value, so its sign is turned for strerror; the
            // control channel and the RAM mapping report in the same way.
            fprintf(stderr, "tavrix-sim: cannot open the flash image %s: %s\n", image, strerror(-result));
            exit(1);
        }
    }
    // Applied after the image is open, and also when there is no image.
    if (z_host_flash_configure_from_env() != 0) {
        exit(2);
    }
}

// The board's surroundings are in place before the firmware starts.
void wire_board(const options &opts) {
    // Set in either case; a wiring file is loaded after the defaults, so this order decides what
    // it builds on.
    zhost::board_wiring_defaults();
    if (opts.board_file != nullptr) {
        const std::string error = zhost::board_wiring_load(opts.board_file);
        if (!error.empty()) {
            fprintf(stderr, "tavrix-sim: %s\n", error.c_str());
            exit(2);
        }
    }
}

// The USB data channel and the UART on their pseudo-terminals, when asked.
void attach_extra_ptys(const options &opts) {
    // Script mode passes over --data and --uart without a message.
    if (opts.script) {
        return;
    }
    if (opts.data_pty &&
        z_host_uart_attach_pty(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)), open_pty(DATA_PTY)) != 0) {
        fprintf(stderr, "tavrix-sim: cannot attach the USB data channel\n");
        exit(1);
    }
    if (opts.uart_pty && z_host_uart_attach_pty(DEVICE_DT_GET(DT_NODELABEL(uart0)), open_pty(UART_PTY)) != 0) {
        fprintf(stderr, "tavrix-sim: cannot attach the UART\n");
        exit(1);
    }
}

// Chooses where printk writes; answers true when kernel lines are to share
// the console's terminal (the caller then sets that up).
bool route_kernel_log(const options &opts, bool console_on_terminal) {
    // With no --kernel-log, a script's kernel lines are dropped, a console on the terminal sends
    // them to the default file, and otherwise they stay on stderr. A given path is used in each of
    // these cases.
    const char *path = opts.kernel_log;
    if (path == nullptr && opts.script) {
        path = "/dev/null";  // a script's stderr is the program's own, as with python3
    } else if (path == nullptr && console_on_terminal) {
        path = DEFAULT_KERNEL_LOG;
        fprintf(stderr, "tavrix-sim: kernel log in %s (--kernel-log - shows it on this terminal)\n", path);
    }
    if (path == nullptr) {
        return false;  // stderr, which is not the console's terminal
    }
    // "-" leaves printk's stream alone here. When the console is on the terminal, main goes on to
    // set up the sharing; when it is not, the lines simply go to stderr.
    if (strcmp(path, "-") == 0) {
        return console_on_terminal;
    }
    z_host_printk_set_stream(open_log(path, "kernel log"));
    return false;
}

// Called from main after the termination signals are blocked, because the display writer started
// here must inherit that mask, and before the firmware's thread exists.
void apply_options(const options &opts) {
    if (opts.led_log != nullptr) {
        z_host_gpio_watch(TAVRIX_STATUS_LED_PORT, TAVRIX_STATUS_LED_PIN, open_log(opts.led_log, "LED log"));
    }
    if (opts.has_device_id) {
        z_host_hwinfo_set_device_id(opts.device_id);
    }
    open_flash_image(opts);
    wire_board(opts);
    // Has to follow wire_board: the writer picks its panel from the wiring and ends the process
    // when it finds none.
    if (opts.display_png != nullptr) {
        display_output_start_png(opts.display_png);
    }
    // Started last, when the flash and the wiring that requests can ask about are in place.
    if (opts.control_socket != nullptr) {
        const int result = control_channel_start(opts.control_socket);
        if (result != 0) {
            fprintf(stderr, "tavrix-sim: cannot serve the control channel at %s: %s\n", opts.control_socket,
                    strerror(-result));
            exit(1);
        }
    }
}

void map_ram() {
#ifdef TAVRIX_SANITIZE
    const bool at_board_address = false;
#else
    const bool at_board_address = true;
#endif
    // The board's main stack lies in this memory, so the mapping comes before
    // start_board_main_thread fills that stack and runs on it.
    const int result = z_host_ram_map(at_board_address);
    if (result != 0) {
        fprintf(stderr, "tavrix-sim: cannot map the board's RAM at 0x%08x: %s\n",
                (unsigned)Z_HOST_SRAM_ADDRESS, strerror(-result));
        exit(1);
    }
}

// The stack bounds are zero until board_main, running on the real stack, works them out.
struct k_thread board_main_thread = {{0, 0, 0}, 0, "main"};

// Set in script mode: the board's main thread runs this program instead of
// the supervisor.
const script_request *script_request_to_run = nullptr;

#ifndef TAVRIX_SANITIZE
// A stack overflow faults on the guard page below RAM; the report then runs on
// this separate stack, gives the terminal back and dies by the same signal.
uint8_t fault_stack[64 * 1024];

// May interrupt the program at any point, so it uses write rather than stdio, whose locks might be
// held. The signal is blocked while its handler runs, so the raised one arrives on return and ends
// the process, and the parent sees the true cause of death.
void on_fatal_signal(int sig) {
    static const char text[] = "\r\ntavrix-sim: the board crashed (fatal signal)\r\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_faults() {
    stack_t alt = {};
    alt.ss_sp = fault_stack;
    alt.ss_size = sizeof fault_stack;
    // An alternate stack belongs to the thread that sets it, so catch_faults has to be called on
    // the board's main thread and not from main.
    sigaltstack(&alt, nullptr);
    struct sigaction action = {};
    action.sa_handler = on_fatal_signal;
    // SA_ONSTACK is what lets the handler run at all after a stack overflow. SA_RESETHAND puts the
    // default action back on entry, so a fault inside the handler cannot start it over again.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(sig, &action, nullptr);
    }
}
#else
// The sanitizers report faults themselves.
void catch_faults() {}
#endif

// First code on the board's stack. It measures the usable part, hands the thread to the kernel
// layer and installs the fault handlers before any firmware runs.
void *board_main(void *) {
    // The thread library keeps the thread's control block and thread-local data at
    // the top of the stack it is given; the firmware's stack is what lies below.
    const uintptr_t top = ((uintptr_t)__builtin_frame_address(0) + 15) & ~(uintptr_t)15;
    board_main_thread.stack_info.start = (uintptr_t)z_host_main_stack_base();
    // `top` is this frame's address rounded up to 16, so an address ending in 0x1238 becomes
    // 0x1240. The size reported is therefore smaller than Z_HOST_MAIN_STACK_SIZE by what the
    // thread library has taken above it.
    board_main_thread.stack_info.size = top - board_main_thread.stack_info.start;
    z_host_thread_adopt(&board_main_thread);
    catch_faults();
    if (script_request_to_run != nullptr) {
        // Ends the process itself, so a script does not fall through to the supervisor below.
        script_run(script_request_to_run);
    }
    tavrix_main();
}

void start_board_main_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Done while no thread is using the stack; filling it later would overwrite live frames.
    z_host_stack_fill(z_host_main_stack_base(), Z_HOST_MAIN_STACK_SIZE);
    // Expects the lowest address of the block, not the top where the stack begins to grow down.
    pthread_attr_setstack(&attr, z_host_main_stack_base(), Z_HOST_MAIN_STACK_SIZE);
    pthread_t thread;
    const int result = pthread_create(&thread, &attr, board_main, nullptr);
    pthread_attr_destroy(&attr);
    if (result != 0) {
        // pthread_create returns its error number and does not set errno, so the result itself
        // goes to strerror.
        fprintf(stderr, "tavrix-sim: cannot start the board's main thread: %s\n", strerror(result));
        exit(1);
    }
}

// Every thread started from here on inherits this mask; the first thread takes
// the termination signals with sigwait.
sigset_t termination_signals() {
    // The same set serves to block the signals, to wait for them and to unblock them at the end,
    // so a signal added here is covered in all three places.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&set, sig);
    }
    return set;
}

// Keeps waiting through a SIGINT that script_interrupt has passed to the program. A second SIGINT,
// or one of the other signals, leaves the loop and ends the process.
[[noreturn]] void wait_for_termination(const sigset_t &set) {
    int sig = SIGTERM;
    for (;;) {
        if (sigwait(&set, &sig) != 0) {
            continue;
        }
        // A running script sees its first Ctrl-C as KeyboardInterrupt.
        if (sig == SIGINT && script_request_to_run != nullptr && script_interrupt()) {
            continue;
        }
        break;
    }
    // Death by a signal runs no atexit handlers and flushes no streams, so both jobs are done
    // before the signal is raised again.
    leave_terminal();
    fflush(nullptr);
    signal(sig, SIG_DFL);
    // The signal is still blocked at this point, and raising it would just leave it pending. The
    // default action is restored first, so that it takes effect as soon as it gets through.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // A fallback in case the raised signal does not end the process; for SIGINT, which is 2, the
    // status is 130.
    _exit(128 + sig);
}

}  // namespace

// The order matters: options are checked while messages still reach an ordinary terminal, signals
// are blocked before any thread starts, the board's memory and surroundings are set up, the
// console is attached, and the firmware's thread comes last.
int main(int argc, char **argv) {
    (void)k_uptime_ticks();  // boot: the kernel clock starts here
    options opts = parse_options(argc, argv);
    if (opts.script) {
        script_check_arguments(&opts.request);
    }
    const sigset_t set = termination_signals();
    // Threads inherit the mask of the thread that creates them. One started before this line could
    // take a SIGTERM with its default action, and the process would die with the terminal still
    // raw.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with an error the caller can
    // handle, instead of killing the simulator.
    signal(SIGPIPE, SIG_IGN);

    map_ram();
    // Script mode ignores --serial pty and keeps to stdin and stdout.
    const bool console_on_pty = opts.serial_pty && !opts.script;
    const bool kernel_on_terminal = route_kernel_log(opts, !console_on_pty && isatty(STDIN_FILENO));
    apply_options(opts);
    int console_in = STDIN_FILENO;
    int console_out = STDOUT_FILENO;
    if (opts.script) {
        if (opts.script_file != nullptr) {
            script_read_file(&opts.request, opts.script_file);
        }
        // These may start copy threads and answer pipe ends in place of stdin and stdout, so they
        // run after the signals are blocked and before the console is attached.
        console_in = script_input_fd();
        console_out = script_output_fd();
        script_request_to_run = &opts.request;
    }
    // A script whose output goes through the copy pipe does not share the terminal, since its
    // console no longer writes to stdout directly.
    if (kernel_on_terminal && console_out == STDOUT_FILENO) {
        FILE *kernel_stream = nullptr;
        const int shared = terminal_share_start(&kernel_stream);
        // On a negative answer the console keeps stdout and printk keeps its stream, so the
        // simulator runs on without sharing.
        if (shared >= 0) {
            console_out = shared;
            z_host_printk_set_stream(kernel_stream);
        }
    }
    const struct device *console = DEVICE_DT_GET(DT_CHOSEN(zephyr_console));
    int attached;
    if (console_on_pty) {
        attached = z_host_uart_attach_pty(console, open_pty(CONSOLE_PTY));
    } else {
        // Left until now so that error messages from the steps above are printed with normal line
        // ends.
        make_terminal_raw();
        attached = z_host_uart_attach(console, console_in, console_out);
    }
    attach_extra_ptys(opts);
    // A warm reset re-executes the program with these arguments. The terminal has to be restored
    // before that, because the new process saves whatever settings it finds as the ones to give
    // back.
    z_host_reboot_configure(argv, leave_terminal);
    if (attached != 0) {
        fprintf(stderr, "tavrix-sim: cannot attach the console\n");
        // Returning from main runs the atexit handlers, so a terminal already made raw is restored
        // on this path too.
        return 1;
    }
    start_board_main_thread();
    wait_for_termination(set);
}
