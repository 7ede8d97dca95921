// The process entry: the command line, the choice between a start by the front
// end and a stand-alone start, and the closing exchange with the front end.
#include "run/driver/entry.hpp"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "link/link.hpp"
#include "models/models.hpp"
#include "output/output.hpp"
#include "run/catalogue.hpp"
#include "run/driver/driver.hpp"
#include "run/stops.hpp"

namespace kesta {

namespace {

bool host_too_long = false;  // the host argument did not fit HostName

void restore_entry_state() {
    ProgramName = "";
    FrontEndV4 = StartupAlone = HostGiven = host_too_long = false;
    HostName.fill('\0');
    HostPort = 0;
    LINK_CLOSE_WAIT_MS = LINK_CLOSE_WAIT_DEFAULT_MS;
}
const bool restorable = on_restore_start(&restore_entry_state);

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

// The decimal value of a text's leading digits after optional blanks and a sign,
// 0 when there are none; kept modulo 2^32 so that a long digit string cannot overflow.
std::uint32_t leading_value(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    std::uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<std::uint32_t>(*s - '0');
    return negative ? 0u - v : v;
}

// The catalogue of the process, for the whole of the run driver.
struct CatalogLife {
    std::unique_ptr<MessageCatalog> catalog = std::make_unique<MessageCatalog>(CatalogTable);
    CatalogLife() { TheCatalog = catalog.get(); }
    ~CatalogLife() { TheCatalog = nullptr; }
};

// Runs the driver; a fatal catalogue error or a stop comes back as its number, and
// the output files it left open are closed so that every record written is kept.
int run_driver() {
    int code = 0;
    try {
        SIMULATE(FrontEndV4, HostGiven, HostName, HostPort);
    } catch (const FatalCatalogError& e) {
        code = e.number;
    } catch (const StandaloneStop& e) {
        code = e.status;
    }
    if (code != 0) OUTCLOSEALL();
    return code;
}

// Sends the closing message and waits for its echo, dropping other messages. The
// wait ends when the link fails or closes, or after LINK_CLOSE_WAIT_MS.
void closing_exchange() {
    const Int h = 0;
    if (LinkBroken(h)) return;  // nobody left to close with
    LinkPutInt(h, LINK_CLOSE);
    LinkSend(h);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LINK_CLOSE_WAIT_MS);
    // Receives without waiting, so a front end that stalls inside a frame cannot
    // hold the process past the deadline either.
    while (!LinkBroken(h) && std::chrono::steady_clock::now() < deadline) {
        if (!LinkReceive(h, Logical(false))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        Int code = 0;
        LinkGetInt(h, code);
        if (code == LINK_CLOSE) return;
    }
}

}  // namespace

void SetLocaleFromArgs(int argc, char** argv) {
    std::printf("Current locale = %s\n", std::setlocale(LC_ALL, nullptr));
    if (argc < 2) return;
    const char* name = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (argv[k][0] != '\0' && std::strncmp(argv[k], "locale=", 7) == 0) {
            name = argv[k] + 7;
            break;
        }
    }
    if (!name || *name == '\0') return;
    std::printf("Requested locale = %s\n", name);
    const char* now = std::strlen(name) <= 99 ? std::setlocale(LC_ALL, name) : nullptr;
    if (now) {
        std::printf("Current locale = %s\n", now);
    } else {
        std::fflush(stdout);
        std::fputs("Warning: Unable to change the locale.\n", stderr);
    }
}

int StartAlone(int, char**) {
    const CatalogLife life;
    return run_driver();
}

int StartConnected(int argc, char** argv) {
    SetLocaleFromArgs(argc, argv);
    const CatalogLife life;
    int result = 0;
    bool linked = false;
    if (HostGiven) {
        errno = 0;
        linked = !host_too_long && FrontEndOpen(HostName.data(), HostPort);
        if (!linked) {
            std::fflush(stdout);
            const std::string& why = FrontEndOpenError();
            std::fprintf(stderr, "%s: %s\n", ProgramName,
                         host_too_long ? "host name longer than 127 characters"
                         : why.empty() ? std::strerror(errno)
                                       : why.c_str());
            std::fprintf(stderr, "Failed to connect to %s:%hu\n", HostName.data(),
                         static_cast<unsigned short>(HostPort));
            result = 1;
        }
    }
    if (linked) result = run_driver();
    std::fflush(stdout);
    std::fflush(stderr);
    if (linked) {
        closing_exchange();
        FrontEndClose();
    }
    return result;
}

int exit_status(int code) {
    if (code != 0 && (code & 0xFF) == 0) return 255;
    return code;
}

int PROCESS_ENTRY(int argc, char** argv) {
    install_model_services();
    ProgramName = argc > 0 ? argv[0] : "";
    int code = 0;
    int i = 1;
    if (argc > 1 && iequals(argv[1], "-v4")) {
        FrontEndV4 = true;
        i = 2;
    }
    if (i < argc && iequals(argv[i], "-v3")) {
        FrontEndV4 = false;
        ++i;
    }
    if (i < argc && iequals(argv[i], "-v2")) {
        FrontEndV4 = false;
        ++i;
    }
    if (i < argc && iequals(argv[i], "-startup:alone")) {
        StartupAlone = true;
        ++i;
    }
    if (i + 1 < argc) {
        const std::uint32_t port = leading_value(argv[i + 1]);
        if (port != 0) {
            const std::size_t n = std::strlen(argv[i]);
            host_too_long = n > HostName.size() - 1;
            const std::size_t kept = host_too_long ? HostName.size() - 1 : n;
            std::memcpy(HostName.data(), argv[i], kept);
            HostName[kept] = '\0';
            HostPort = static_cast<int>(port & 0xFFFFu);
            HostGiven = true;
        }
    }

    if (HostGiven) {
        if (FrontEndV4) {
            code = StartConnected(argc, argv);
        } else {
            std::printf("%s exiting. Incompatible KESTA library. ", ProgramName);
        }
    } else if (StartupAlone) {
        code = StartAlone(argc, argv);
    }
    if (FrontEndV4) std::printf("%s exiting.  Status code = %d\n", ProgramName, code);
    std::fflush(stdout);
    std::fflush(stderr);
    return exit_status(code);
}

}  // namespace kesta
