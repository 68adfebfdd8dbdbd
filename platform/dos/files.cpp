// Sample files, and the files a program writes, through the DOS handle functions. The name goes
// to DOS as the core built it or the user typed it; DOS resolves drive, directory and case.
#include <cstdint>

#include "dos.h"
#include "services.h"

namespace platform {
namespace {

enum : std::uint16_t {
    kCreate = 0x3C00,
    kOpenForReading = 0x3D00,
    kClose = 0x3E00,
    kRead = 0x3F00,
    kWrite = 0x4000,
    kSeekFromStart = 0x4200,
    kSeekFromCurrent = 0x4201,
    kSeekFromEnd = 0x4202,
};

// Moves the file pointer and returns the new position, 0 on error.
std::uint32_t Seek(FileHandle file, std::uint16_t function, std::uint32_t distance) {
    if (file == kNoFile) return 0;
    dos::Registers r;
    r.ax = function;
    r.bx = static_cast<std::uint16_t>(file);
    // The distance travels as CX:DX and the new position comes back as DX:AX: 0x00012345 goes out
    // as CX = 1, DX = 0x2345.
    r.cx = static_cast<std::uint16_t>(distance >> 16);
    r.dx = static_cast<std::uint16_t>(distance);
    if (!dos::Int21(r)) return 0;
    return (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
}

}  // namespace

FileHandle FileOpen(const ShortString& dos_path, std::uint16_t /*word_index*/) {
    // DOS wants a zero after the name, hence one byte beyond the capacity.
    char name[ShortString::kCapacity + 1];
    for (std::uint8_t i = 0; i < dos_path.length; ++i) name[i] = static_cast<char>(dos_path[i]);
    name[dos_path.length] = '\0';
    dos::Registers r;
    r.ax = kOpenForReading;
    r.dx = dos::Offset(name);
    if (!dos::Int21(r)) return kNoFile;
    return static_cast<FileHandle>(r.ax);
}

std::uint16_t FileRead(FileHandle file, std::uint8_t* buffer, std::uint16_t count) {
    if (file == kNoFile || count == 0) return 0;
    dos::Registers r;
    r.ax = kRead;
    r.bx = static_cast<std::uint16_t>(file);
    r.cx = count;
    r.dx = dos::Offset(buffer);
    if (!dos::Int21(r)) return 0;
    // AX counts the bytes actually read: fewer than asked near the end of the file, 0 at it.
    return r.ax;
}

void FileSeek(FileHandle file, std::uint32_t position) {
    Seek(file, kSeekFromStart, position);
}

std::uint32_t FilePosition(FileHandle file) {
    return Seek(file, kSeekFromCurrent, 0);
}

std::uint32_t FileSize(FileHandle file) {
    // Seeking to the end gives the size but moves the pointer, so the old position is put back
    // afterwards.
    const std::uint32_t position = FilePosition(file);
    const std::uint32_t size = Seek(file, kSeekFromEnd, 0);
    FileSeek(file, position);
    return size;
}

void FileClose(FileHandle file) {
    if (file == kNoFile) return;
    dos::Registers r;
    r.ax = kClose;
    r.bx = static_cast<std::uint16_t>(file);
    dos::Int21(r);
}

// DOS has no renaming over an existing file in one step, so the file is written in place.
FileHandle OutputFileCreate(std::uint16_t word_index) {
    ShortString word;
    GetWord(word_index, word);
    if (word.length == 0) return kNoFile;
    char name[ShortString::kCapacity + 1];
    for (std::uint8_t i = 0; i < word.length; ++i) name[i] = static_cast<char>(word[i]);
    name[word.length] = '\0';
    dos::Registers r;
    r.ax = kCreate;
    r.cx = 0;  // no attributes
    r.dx = dos::Offset(name);
    if (!dos::Int21(r)) return kNoFile;
    return static_cast<FileHandle>(r.ax);
}

bool OutputFileWrite(FileHandle file, const std::uint8_t* bytes, std::uint16_t count) {
    if (file == kNoFile) return false;
    if (count == 0) return true;
    dos::Registers r;
    r.ax = kWrite;
    r.bx = static_cast<std::uint16_t>(file);
    r.cx = count;
    r.dx = dos::Offset(bytes);
    return dos::Int21(r) && r.ax == count;  // fewer bytes: the disk is full
}

bool OutputFileClose(FileHandle file) {
    if (file == kNoFile) return false;
    dos::Registers r;
    r.ax = kClose;
    r.bx = static_cast<std::uint16_t>(file);
    return dos::Int21(r);
}

}  // namespace platform
