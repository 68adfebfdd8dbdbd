// A program that brings its own port seam instead of the emulated card: here a bus with no card
// on it, which notes where the library looked for one.
#include <ultrasound/gus.h>
#include <ultrasound/seam/port_io.h>
#include <ultrasound/seam/services.h>

#include <cstdio>
#include <cstring>

namespace {
unsigned accesses = 0;
std::uint16_t lowest = 0xFFFF;
void Touch(std::uint16_t port) {
    ++accesses;
    if (port < lowest) lowest = port;
}
}  // namespace

// What the library needs of the program: four port accesses and two services.
namespace platform {
std::uint8_t PortInByte(std::uint16_t port) {
    Touch(port);
    return 0xFF;  // nothing answers, as an empty ISA port
}
void PortOutByte(std::uint16_t port, std::uint8_t) {
    Touch(port);
}
std::uint16_t PortInWord(std::uint16_t port) {
    Touch(port);
    return 0xFFFF;
}
void PortOutWord(std::uint16_t port, std::uint16_t) {
    Touch(port);
}
bool GetEnvironment(const char* name, ShortString& value) {
    value = ShortString(std::strcmp(name, "ULTRASND") == 0 ? "260,1,1,5,7" : "");
    return value.length != 0;
}
void CallDos(DosRegisters&) {}  // no resident driver answers
}  // namespace platform

int main() {
    gus::GusInit();
    std::printf("base port %X, lowest port touched %X, %s\n", gus::BasePort, lowest,
                accesses != 0 ? "through the seam" : "without a port access");
}
