// Reads the baud rate back through the kernel's termios2, which the C library's termios
// cannot show for rates outside the standard table. Kept apart from <termios.h>, which
// defines the same structures differently.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace testing_support {

uint32_t KernelBaudRate(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace testing_support
