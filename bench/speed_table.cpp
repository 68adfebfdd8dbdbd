// The speed table: every job timed against its references in the same rounds, so that a busy
// machine slows both alike. A row of a program's job runs, in each round and in an order that
// turns from round to round, the program, its floor (bench/floors: the least a C program does
// for the job, or a C++ program that does nothing), and the reference (cp, xxd, /bin/true); it
// prints each ratio by processor time (user + system of the process) and by wall time, the least
// and the median over the rounds, with the goal beside it. The programs' rows come twice: as
// packaged (the C and C++ run times loaded), and with the run times linked in
// (ULTRA_STATIC_RUNTIME), each against the floors linked the same way.
//
//     bench_speed_table [--rounds N] [--programs DIR] [--static-programs DIR] [--only WORD]
//
// --programs takes tombix, radnel, kelpin and ultracard from DIR (to time another build's
// programs with the same table); --static-programs takes those with the run times linked in from
// DIR (a build folder or a folder of programs; by default static-runtime/ of this build, which
// `cmake --build build --target static_runtime` makes). --only runs the rows whose name holds
// WORD. The in-process rows (card memory transfers and the renderer) always time this build's
// library.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_bus.h"
#include "card_file.h"
#include "card_state.h"
#include "gus.h"
#include "program_linking.h"
#include "renderer.h"
#include "samplemanager.h"
#include "sounding_card.h"
#include "thd_n.h"
#include "voice_engine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Times {
    double cpu = 0;   // seconds of processor time, user + system
    double wall = 0;  // seconds
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double ProcessCpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times a function run in this process.
Times TimeHere(const std::function<void()>& job) {
    const double cpu = ProcessCpuNow();
    const auto begin = std::chrono::steady_clock::now();
    job();
    const auto end = std::chrono::steady_clock::now();
    return {ProcessCpuNow() - cpu, std::chrono::duration<double>(end - begin).count()};
}

std::string programs_dir = ULTRA_BINARY_DIR;
std::string static_programs_dir = std::string(ULTRA_BINARY_DIR) + "/static-runtime";
std::string folder;  // the scratch folder: the input files, the card files in cards/ and listing/

std::string File(const std::string& name) {
    return folder + "/" + name;
}

// A program in `dir`: a build folder (programs/, tools/) or a folder of programs.
std::string ProgramIn(const std::string& dir, const std::string& name) {
    const std::string built = dir + (name == "ultracard" ? "/tools/" : "/programs/") + name;
    return fs::exists(built) ? built : dir + "/" + name;
}

std::string Program(const std::string& name) {
    return ProgramIn(programs_dir, name);
}

std::string Floor(const std::string& name) {
    return std::string(ULTRA_BINARY_DIR) + "/bench/floors/bench_floor_" + name;
}

// Runs `argv` in the scratch folder, standard output and error to /dev/null, in a session of its
// own (no controlling terminal, so a listing never waits for a key). Exits on a failed run: a
// figure from a run that did not do the job is worthless.
Times Run(const std::vector<std::string>& argv) {
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "speed_table: cannot run %s\n", argv[0].c_str());
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    // The listing and the dump end with 0 or 1 (no card); anything else is a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "speed_table: %s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return {Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
            std::chrono::duration<double>(end - begin).count()};
}

void FreshCard() {
    fs::remove(File("cards/card"));
    Run({Program("ultracard"), "--card", File("cards/card"), "new"});
}

// ---- Input files

void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A voice file of one 8-bit sound block of `count` bytes.
void WriteVoc(const std::string& path, std::uint32_t count) {
    std::string bytes = "Creative Voice File\x1A";
    bytes += std::string("\x1A\x00\x0A\x01\x29\x11", 6);
    bytes += '\x01';
    Put(bytes, count + 2, 3);
    bytes += static_cast<char>(211);
    bytes += '\x00';
    for (std::uint32_t i = 0; i < count; ++i) bytes += static_cast<char>(128 + (i * 37) % 97);
    bytes += '\x00';
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 16-bit stereo 44100 Hz wave file with `count` data bytes.
void WriteWav(const std::string& path, std::uint32_t count) {
    std::string bytes = "RIFF";
    Put(bytes, 36 + count, 4);
    bytes += "WAVEfmt ";
    Put(bytes, 16, 4);
    Put(bytes, 1, 2);
    Put(bytes, 2, 2);
    Put(bytes, 44100, 4);
    Put(bytes, 44100 * 4, 4);
    Put(bytes, 4, 2);
    Put(bytes, 16, 2);
    bytes += "data";
    Put(bytes, count, 4);
    for (std::uint32_t i = 0; i < count; ++i) bytes += static_cast<char>((i * 37) % 251);
    std::ofstream(path, std::ios::binary) << bytes;
}

// 1 MB less the directory and a little room: the card is nearly full after a store.
constexpr std::uint32_t kNearlyFull = 1048576 - 1024 - 4096;

// ---- Rows

struct Row {
    const char* name;
    const char* job;
    const char* reference;
    // "ratio" is job time / reference time, "speed" reference time / job time (how much of the
    // reference's speed the job reaches), "factor" seconds rendered per second taken.
    const char* measure;
    double goal;
    bool goal_is_most;  // the goal is an upper bound
    std::function<void()> prepare;
    // One round: the job's times and the reference's.
    std::function<std::pair<Times, Times>()> round;
};

// ---- The programs' rows

// One command of a program row, and what must hold before each run of it (untimed).
struct Command {
    std::string name;
    std::vector<std::string> argv;
    std::function<void()> before;
};

// A ratio a row prints: command `over` / command `under`, and its goal (0: none, only shown).
struct Ratio {
    std::size_t over;
    std::size_t under;
    double goal;
};

struct ProgramRow {
    std::string name;
    std::string job;
    int runs;  // runs of each command per round, taken in turns, so that one slow run does not
               // decide a round
    std::vector<Command> commands;
    std::vector<Ratio> ratios;
};

// The programs of one linking and the floors linked the same way.
struct Linking {
    std::string dir;
    bool linked_in;  // the run times linked in
};

// The goals, for the programs as packaged and with the run times linked in.
struct Goals {
    double tombix_to_cp, radnel_to_cp, dump_to_xxd, listing;
};
constexpr Goals kPackagedGoals{1.05, 1.25, 0.15, 1.15};  // the listing: to the empty C++ program
constexpr Goals kLinkedInGoals{0.85, 1.0, 0.1, 1.2};     // the listing: to /bin/true

std::string CardOffset() {
    return std::to_string(offsetof(emulator::CardState, memory));
}

std::vector<ProgramRow> ProgramRows(const Linking& linking) {
    const std::string floors = linking.linked_in ? "_static" : "_shared";
    const Goals& goals = linking.linked_in ? kLinkedInGoals : kPackagedGoals;
    const auto program = [&](const std::string& name) { return ProgramIn(linking.dir, name); };
    const auto fresh_card = [] {
        FreshCard();
        fs::remove(File("COPY"));
    };
    const std::string least = Floor("least" + floors);
    std::vector<ProgramRow> rows;
    rows.push_back(
        {"tombix-store",
         "tombix -L of a 1 MB 8-bit .voc on a fresh card",
         3,
         {{"tombix", {program("tombix"), "-L", "BIG"}, fresh_card},
          {"floor", {least, "voc", "BIG.VOC", File("cards/card"), CardOffset()}, fresh_card},
          {"cp", {"cp", "BIG.VOC", "COPY"}, fresh_card}},
         {{0, 2, goals.tombix_to_cp}, {1, 2, 0}, {0, 1, 0}}});
    rows.push_back(
        {"radnel-store",
         "radnel -L of a 1 MB 16-bit stereo .wav on a fresh card",
         3,
         {{"radnel", {program("radnel"), "-L", "WIDE"}, fresh_card},
          {"floor", {least, "wav", "WIDE.WAV", File("cards/card"), CardOffset()}, fresh_card},
          {"cp", {"cp", "WIDE.WAV", "COPY"}, fresh_card}},
         {{0, 2, goals.radnel_to_cp}, {1, 2, 0}, {0, 1, 0}}});
    rows.push_back({"kelpin-dump",
                    "kelpin -X -L65535 (1 MB as hex) against xxd of a 1 MB file",
                    1,
                    {{"kelpin", {program("kelpin"), "-X", "-L65535"}, {}},
                     {"floor", {least, "dump", File("cards/card"), CardOffset()}, {}},
                     {"xxd", {"xxd", "DATA.BIN"}, {}}},
                    {{0, 2, goals.dump_to_xxd}, {1, 2, 0}, {0, 1, 0}}});
    // A run takes a millisecond or two: a round is ten of each.
    ProgramRow listing{"listing",
                       "tombix listing a card with 32 samples",
                       10,
                       {{"tombix", {program("tombix")}, {}},
                        {"floor", {least, "list", File("listing/card"), CardOffset()}, {}},
                        {"empty C++", {Floor("empty" + floors)}, {}},
                        {"true", {"/bin/true"}, {}}},
                       {}};
    if (linking.linked_in)
        listing.ratios = {{0, 3, goals.listing}, {0, 2, 0}, {1, 3, 0}, {2, 3, 0}, {0, 1, 0}};
    else
        listing.ratios = {{0, 2, goals.listing}, {0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {0, 1, 0}};
    rows.push_back(listing);
    return rows;
}

// The input files of the programs' rows, and the card of 32 samples that the listing shows.
void PrepareProgramInputs() {
    WriteVoc(File("BIG.VOC"), kNearlyFull);
    WriteWav(File("WIDE.WAV"), kNearlyFull);
    {
        std::ofstream out(File("DATA.BIN"), std::ios::binary);
        for (std::uint32_t i = 0; i < (1u << 20); ++i)
            out.put(static_cast<char>((i * 2654435761u) >> 24));
    }
    FreshCard();
    std::vector<std::string> argv = {Program("tombix"), "-L"};
    for (int i = 1; i <= 32; ++i) {
        std::string name = "S";
        name += std::to_string(i);
        WriteVoc(File(name + ".VOC"), 1000 + 37 * static_cast<unsigned>(i));
        argv.push_back(name);
    }
    Run(argv);
    // The listing's card in a folder of its own, which nothing changes while the table runs, as a
    // user's card folder between two runs: the stores' fresh cards change theirs every time.
    fs::create_directory(File("listing"));
    fs::copy_file(File("cards/card"), File("listing/card"), fs::copy_options::overwrite_existing);
}

// Waits until the listing card's folder has gone unchanged for a while more than the card file's
// settle time: a run reads its card's folder for cards left half made until the folder has been
// settled that long, and a user's listing does not come so soon after a change in the card's
// folder.
void LetTheListingFolderSettle() {
    struct stat info {};
    if (stat(File("listing").c_str(), &info) != 0) return;
    const double settle_s =
        static_cast<double>(platform::host::CardFileOptions{}.folder_settle_ns) * 1e-9 + 0.5;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const double age = static_cast<double>(now.tv_sec - info.st_ctim.tv_sec) +
                           static_cast<double>(now.tv_nsec - info.st_ctim.tv_nsec) * 1e-9;
        if (age >= settle_s) return;
        usleep(static_cast<useconds_t>((settle_s - age) * 1e6) + 1000);
    }
}

double Median(std::vector<double> values);

// Runs a row's rounds and prints each of its ratios.
void RunProgramRow(const ProgramRow& row, const std::string& linking, int rounds) {
    const std::size_t n = row.commands.size();
    std::vector<std::vector<Times>> times(n);
    for (int r = 0; r < rounds; ++r) {
        std::vector<Times> sum(n);
        for (int k = 0; k < row.runs; ++k) {
            for (std::size_t i = 0; i < n; ++i) {
                const Command& command = row.commands[(i + static_cast<std::size_t>(r + k)) % n];
                const std::size_t at = static_cast<std::size_t>(&command - row.commands.data());
                if (command.before) command.before();
                // The listing reads its own card of 32 samples.
                if (row.name == "listing")
                    setenv("ULTRASOUND_CARD", File("listing/card").c_str(), 1);
                const Times t = Run(command.argv);
                setenv("ULTRASOUND_CARD", File("cards/card").c_str(), 1);
                sum[at] = {sum[at].cpu + t.cpu, sum[at].wall + t.wall};
            }
        }
        for (std::size_t i = 0; i < n; ++i) times[i].push_back(sum[i]);
    }
    std::printf("%-13s %s (%s)\n", row.name.c_str(), row.job.c_str(), linking.c_str());
    for (const Ratio& ratio : row.ratios) {
        std::vector<double> cpu, wall;
        for (int r = 0; r < rounds; ++r) {
            cpu.push_back(times[ratio.over][r].cpu / times[ratio.under][r].cpu);
            wall.push_back(times[ratio.over][r].wall / times[ratio.under][r].wall);
        }
        const std::string name =
            row.commands[ratio.over].name + " / " + row.commands[ratio.under].name;
        const double cpu_median = Median(cpu);
        std::string goal;
        if (ratio.goal > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "<= %g (cpu median %s)", ratio.goal,
                          cpu_median <= ratio.goal ? "reached" : "not reached");
            goal = text;
        }
        std::printf("  %-22s %9.4g %9.4g %9.4g %9.4g  %s\n", name.c_str(),
                    *std::min_element(cpu.begin(), cpu.end()), cpu_median,
                    *std::min_element(wall.begin(), wall.end()), Median(wall), goal.c_str());
    }
    std::fflush(stdout);
}

// The emulated card installed as the port bus, for the in-process transfers.
struct Transfers {
    static constexpr std::uint16_t kBase = 0x240;
    static constexpr std::uint32_t kBytes = 1u << 20;
    static constexpr std::uint16_t kBlock = 0x8000;
    static constexpr int kRepeats = 16;  // each timing is this many passes over the 1 MB
    platform::host::MemoryCard card{kBase, 1024};
    std::vector<std::uint8_t> source = std::vector<std::uint8_t>(kBytes);
    std::vector<std::uint8_t> target = std::vector<std::uint8_t>(kBytes);
    Transfers() {
        for (std::uint32_t i = 0; i < kBytes; ++i)
            source[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
        card.Install();
        GusSetPorts(kBase);
    }
    Times Memcpy() {
        return TimeHere([this] {
            for (int r = 0; r < kRepeats; ++r) {
                std::memcpy(target.data(), source.data(), kBytes);
                asm volatile("" : : "r"(target.data()) : "memory");
            }
        });
    }
    Times Poke() {
        ConvertSign = false;
        SixteenBit = false;
        const Times t = TimeHere([this] {
            for (int r = 0; r < kRepeats; ++r)
                for (std::uint32_t at = 0; at < kBytes; at += kBlock)
                    GusPoke(at, source.data() + at, kBlock);
        });
        if (std::memcmp(card.state->memory, source.data(), kBytes) != 0) {
            std::fprintf(stderr, "speed_table: card memory differs from what GusPoke stored\n");
            std::exit(1);
        }
        return t;
    }
    Times Peek() {
        ConvertSign = false;
        SixteenBit = false;
        std::fill(target.begin(), target.end(), 0);
        const Times t = TimeHere([this] {
            for (int r = 0; r < kRepeats; ++r)
                for (std::uint32_t at = 0; at < kBytes; at += kBlock)
                    GusPeek(at, target.data() + at, kBlock);
        });
        if (std::memcmp(card.state->memory, target.data(), kBytes) != 0) {
            std::fprintf(stderr, "speed_table: GusPeek read back other bytes\n");
            std::exit(1);
        }
        return t;
    }
};

std::vector<Row> Rows() {
    static Transfers* transfers = nullptr;
    static std::unique_ptr<emulator::CardState> sounding;
    constexpr double kRenderedSeconds = 10;
    constexpr std::uint32_t kRenderRate = emulator::kMasterRateHz / 32;  // with 32 voices
    std::vector<Row> rows;
    rows.push_back({"gus-poke", "GusPoke of 1 MB into the emulated card", "memcpy of 1 MB", "speed",
                    0.04, false, [] { transfers = new Transfers(); },
                    [] {
                        const Times job = transfers->Poke();
                        return std::pair{job, transfers->Memcpy()};
                    }});
    rows.push_back({"gus-peek", "GusPeek of 1 MB from the emulated card", "memcpy of 1 MB", "speed",
                    0.04, false, [] {},
                    [] {
                        const Times job = transfers->Peek();
                        return std::pair{job, transfers->Memcpy()};
                    }});
    rows.push_back({"renderer", "renderer, 32 voices, 10 s of sound", "real time", "factor", 1500,
                    false, [] { sounding = bench::SoundingCard(); },
                    [] {
                        std::vector<std::int16_t> out(2 * kRenderRate);
                        const Times job = TimeHere([&] {
                            for (int s = 0; s < kRenderedSeconds; ++s)
                                emulator::RenderCard(*sounding, kRenderRate, out.data());
                            asm volatile("" : : "r"(out.data()) : "memory");
                        });
                        return std::pair{job, Times{kRenderedSeconds, kRenderedSeconds}};
                    }});
    return rows;
}

// ---- Quality: THD+N of a 1 kHz 16-bit sine (44100 Hz, mono, 0.8 of full scale) stored as the
// wave loader stores it, started by the players' playback with or without native 16-bit voices,
// and rendered by the emulated card.
testsupport::ThdN SixteenBitSine(bool native) {
    constexpr std::uint32_t kRate = 44100, kFrames = kRate / 2, kStart = 1024;
    platform::host::MemoryCard card{0x220, 1024};
    card.Install();
    GusInit();
    LoadDirectory();
    ResetAllVoices();
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const auto s = static_cast<std::int16_t>(
            std::lround(0.8 * 32767 * std::sin(2 * M_PI * 1000.0 * i / kRate)));
        bytes.push_back(static_cast<std::uint8_t>(s));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    bytes.push_back(0);  // the closing zero sample
    bytes.push_back(0);
    for (std::size_t at = 0; at < bytes.size(); at += 32768)
        GusPoke(kStart + static_cast<std::uint32_t>(at), bytes.data() + at,
                static_cast<std::uint16_t>(std::min<std::size_t>(32768, bytes.size() - at)));
    SampleEntry& entry = SampleDirectory[0];
    std::memcpy(entry.name, "SINE    ", 8);
    entry.start = kStart;
    entry.stop = kStart + static_cast<std::uint32_t>(bytes.size());
    entry.freq = static_cast<std::uint16_t>(kRate);
    entry.bits = 16;
    entry.channels = 1;
    NativeSixteenBit = native;
    PlaySample(1);
    NativeSixteenBit = false;
    std::vector<std::int16_t> out(2 * (kFrames + kRate / 10));
    emulator::RenderCard(*card.state, out.size() / 2, out.data());
    card.Uninstall();
    std::vector<double> left;
    for (std::size_t f = 0; f < out.size() / 2; ++f) left.push_back(out[2 * f]);
    // Past the volume ramp, and short of the end.
    return testsupport::MeasureThdN(left, kRate / 100, kFrames - kRate / 100, kRate, 1000);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--programs") == 0)
            programs_dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--static-programs") == 0)
            static_programs_dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    char pattern[] = "/tmp/speed-table-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    folder = pattern;
    // The card files in a folder of their own, as a user's are: opening a card looks through its
    // folder for cards left half made, so the inputs beside it would be counted too.
    fs::create_directory(File("cards"));
    setenv("ULTRASOUND_CARD", File("cards/card").c_str(), 1);
    setenv("ULTRASOUND_AUDIO", "none", 1);
    unsetenv("ULTRASND");

    std::printf(
        "%d rounds; each ratio is job / reference (speed: reference / job; factor: "
        "seconds of sound per second), the best and the median over the rounds\n",
        rounds);
    // The programs of each linking: those of --programs, and those of --static-programs when
    // they have the run times linked in.
    std::vector<Linking> linkings;
    const auto add_linking = [&](const std::string& dir) {
        const std::string tombix = ProgramIn(dir, "tombix");
        if (!fs::exists(tombix)) return;
        const bool linked_in = bench::ProgramLinking(tombix) == "run times linked statically";
        for (const Linking& l : linkings)
            if (l.linked_in == linked_in) return;
        linkings.push_back({dir, linked_in});
        std::printf("programs timed: %s (%s)\n", tombix.c_str(),
                    bench::ProgramLinking(tombix).c_str());
    };
    add_linking(programs_dir);
    add_linking(static_programs_dir);
    if (linkings.size() < 2)
        std::printf(
            "only one linking timed: give --static-programs a build with "
            "ULTRA_STATIC_RUNTIME=ON (cmake --build build --target static_runtime makes one "
            "in static-runtime/ of this build)\n");
    std::printf("%-13s %-10s %9s %9s %9s %9s  %s\n", "row", "", "cpu best", "cpu med", "wall best",
                "wall med", "goal");
    bool prepared = false;
    for (const Linking& linking : linkings) {
        for (const ProgramRow& row : ProgramRows(linking)) {
            if (!only.empty() && row.name.find(only) == std::string::npos) continue;
            if (!prepared) PrepareProgramInputs();
            prepared = true;
            if (row.name == "listing") LetTheListingFolderSettle();
            RunProgramRow(row, linking.linked_in ? "run times linked in" : "as packaged", rounds);
        }
    }
    for (Row& row : Rows()) {
        if (!only.empty() && std::string(row.name).find(only) == std::string::npos) continue;
        row.prepare();
        std::vector<double> cpu, wall;
        for (int r = 0; r < rounds; ++r) {
            const auto [job, reference] = row.round();
            const bool inverse = std::strcmp(row.measure, "ratio") != 0;
            cpu.push_back(inverse ? reference.cpu / job.cpu : job.cpu / reference.cpu);
            wall.push_back(inverse ? reference.wall / job.wall : job.wall / reference.wall);
        }
        // The best figure is the least ratio, or the greatest speed or factor.
        const bool most = row.goal_is_most;
        const double cpu_best = most ? *std::min_element(cpu.begin(), cpu.end())
                                     : *std::max_element(cpu.begin(), cpu.end());
        const double wall_best = most ? *std::min_element(wall.begin(), wall.end())
                                      : *std::max_element(wall.begin(), wall.end());
        const double cpu_median = Median(cpu);
        std::printf(
            "%-13s %9.4g %9.4g %9.4g %9.4g  %s %s %g (cpu median %s)\n", row.name, cpu_best,
            cpu_median, wall_best, Median(wall), row.measure, most ? "<=" : ">=", row.goal,
            (most ? cpu_median <= row.goal : cpu_median >= row.goal) ? "reached" : "not reached");
        std::printf("%-13s   %s vs %s\n", "", row.job, row.reference);
        std::fflush(stdout);
    }
    if (only.empty() || std::string("quality").find(only) != std::string::npos) {
        const testsupport::ThdN native = SixteenBitSine(true);
        const testsupport::ThdN bytes = SixteenBitSine(false);
        std::printf(
            "%-13s THD+N of a 1 kHz 16-bit sine on the emulated card: %.1f dB on 16-bit "
            "voices (ULTRASOUND_16BIT=native; goal <= -60 %s), %.1f dB byte by byte "
            "(the default)\n",
            "quality", native.db, native.db <= -60 ? "reached" : "not reached", bytes.db);
    }
    fs::remove_all(folder);
    return 0;
}
