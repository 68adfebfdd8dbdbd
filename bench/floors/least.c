/* The least that a program can do for each job of the speed table, as the floor the players and
   the dump are held against: the same work on the same card file, with no checks beyond what the
   job needs, no messages, and no card behind the memory (the bytes go straight into the file's
   copy of it).

     least voc FILE CARD OFFSET   stores the sound data of a voice file of one 8-bit block
     least wav FILE CARD OFFSET   stores a 16-bit stereo wave file, channel after channel
     least dump CARD OFFSET       writes 65535 rows of card memory as hexadecimal bytes
     least list CARD OFFSET       writes a line for each of the directory's 32 entries

   OFFSET is where card memory begins in the card file. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kDirectoryBytes = 1024, kEntryBytes = 32, kEntries = 32, kChunk = 65536 };

static uint8_t buffer[kChunk];
static char text[kChunk + 128];

/* Card memory, mapped from the card file. */
static uint8_t* MapCard(const char* path, const char* offset) {
    const int fd = open(path, O_RDWR);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) exit(2);
    uint8_t* map = mmap(NULL, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) exit(2);
    return map + strtoul(offset, NULL, 10);
}

static void PutEntry(uint8_t* memory, uint32_t start, uint32_t stop, uint16_t rate, uint8_t bits,
                     uint8_t channels) {
    uint8_t* entry = memory;
    memcpy(entry, "VEXABIG     ", 12);
    memcpy(entry + 12, &start, 4);
    memcpy(entry + 16, &stop, 4);
    memcpy(entry + 20, &rate, 2);
    entry[22] = bits;
    entry[23] = channels;
}

/* The header (26 bytes), the block's type, length, rate and codec, then the 8-bit samples, which
   the card holds with their sign bit flipped. */
static int StoreVoc(const char* file, uint8_t* memory) {
    const int fd = open(file, O_RDONLY);
    if (fd < 0 || read(fd, buffer, 32) != 32) return 2;
    uint32_t left = (uint32_t)(buffer[27] | buffer[28] << 8 | buffer[29] << 16) - 2;
    uint8_t* to = memory + kDirectoryBytes;
    while (left > 0) {
        const ssize_t got = read(fd, buffer, left < kChunk ? left : kChunk);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) to[i] = buffer[i] ^ 0x80;
        to += got;
        left -= (uint32_t)got;
    }
    *to++ = 0x80;
    PutEntry(memory, kDirectoryBytes, (uint32_t)(to - memory), 22222, 8, 1);
    return 0;
}

/* A 44-byte header, then frames of two 16-bit samples: each channel in a stretch of its own. */
static int StoreWav(const char* file, uint8_t* memory) {
    const int fd = open(file, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || read(fd, buffer, 44) != 44) return 2;
    const uint32_t share = (uint32_t)(st.st_size - 44) / 2 & ~1u;
    uint8_t* left = memory + kDirectoryBytes;
    uint8_t* right = left + share + 2;
    ssize_t got;
    while ((got = read(fd, buffer, kChunk)) > 0) {
        for (ssize_t i = 0; i + 4 <= got; i += 4) {
            memcpy(left, buffer + i, 2);
            memcpy(right, buffer + i + 2, 2);
            left += 2;
            right += 2;
        }
    }
    memset(left, 0, 2);
    memset(right, 0, 2);
    PutEntry(memory, kDirectoryBytes, (uint32_t)(right + 2 - memory), 44100, 16, 2);
    return 0;
}

static char* Hex(char* out, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out[digits - 1 - i] = kDigits[value >> (4 * i) & 15];
    return out + digits;
}

/* Rows as the dump writes them: the address, then 16 bytes, each as two digits and a blank, from
   a table of the 256 cells. */
static int Dump(const uint8_t* memory) {
    static char cells[256][4];
    for (int b = 0; b < 256; ++b) {
        Hex(cells[b], (uint32_t)b, 2);
        cells[b][2] = ' ';
    }
    char* out = text;
    for (uint32_t row = 0; row < 65535; ++row) {
        out = Hex(out, row * 16, 5);
        *out++ = ' ';
        *out++ = ' ';
        for (int i = 0; i < 16; ++i, out += 3) memcpy(out, cells[memory[row * 16 + i]], 4);
        *out++ = '\n';
        if (out - text >= kChunk) {
            if (write(1, text, (size_t)(out - text)) < 0) return 1;
            out = text;
        }
    }
    return write(1, text, (size_t)(out - text)) < 0;
}

/* A line for each entry: its number, name, start, stop and rate. */
static int List(const uint8_t* memory) {
    char* out = text;
    for (int slot = 0; slot < kEntries; ++slot) {
        const uint8_t* entry = memory + slot * kEntryBytes;
        uint32_t start, stop;
        uint16_t rate;
        memcpy(&start, entry + 12, 4);
        memcpy(&stop, entry + 16, 4);
        memcpy(&rate, entry + 20, 2);
        out = Hex(out, (uint32_t)slot + 1, 2);
        *out++ = ' ';
        memcpy(out, entry + 4, 8);
        out += 8;
        *out++ = ' ';
        out = Hex(out, start, 5);
        *out++ = ' ';
        out = Hex(out, stop, 5);
        *out++ = ' ';
        out = Hex(out, rate, 4);
        *out++ = '\n';
    }
    return write(1, text, (size_t)(out - text)) < 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "voc") == 0)
        return StoreVoc(argv[2], MapCard(argv[3], argv[4]));
    if (argc == 5 && strcmp(argv[1], "wav") == 0)
        return StoreWav(argv[2], MapCard(argv[3], argv[4]));
    if (argc == 4 && strcmp(argv[1], "dump") == 0) return Dump(MapCard(argv[2], argv[3]));
    if (argc == 4 && strcmp(argv[1], "list") == 0) return List(MapCard(argv[2], argv[3]));
    return 2;
}
