// SPDX-License-Identifier: MIT
#include "cleaning/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace tidex {

bool guardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Written to, it swallows what is written; read, it is an empty input.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        // The lower numbers are open by now, so open() gave this very one.
        if (opened != fd) {
            int e = ::dup2(opened, fd) == fd ? 0 : errno;
            ::close(opened);
            if (e != 0) {
                errno = e;
                return false;
            }
        }
    }
    return true;
}

}  // namespace tidex
