// The signing key: 32 bytes in a file that only root may read or write. A key that others
// could read or replace is refused, and the link then takes no commands at all.
#include "mavlink/key_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "log/log.h"

const char* root_only_refusal(os_api& os, int fd) {
    struct stat st;
    if (os.file_status(fd, &st) != 0) return "READ";
    if (!S_ISREG(st.st_mode)) return "TYPE";
    if (st.st_uid != 0) return "OWNER";
    if ((st.st_mode & 077) != 0) return "MODE";
    return nullptr;
}

// Why a key file was refused, or nullptr when it was taken.
static const char* read_key(os_api& os, int fd, mavlink_state& m) {
    if (const char* why = root_only_refusal(os, fd)) return why;
    std::array<uint8_t, mavlink_key_bytes + 1> bytes{};
    ssize_t n = os.read_fd(fd, bytes.data(), bytes.size());
    if (n != mavlink_key_bytes) {
        bytes = {};
        return n < 0 ? "READ" : "SIZE";
    }
    std::copy_n(bytes.begin(), mavlink_key_bytes, m.key.begin());
    bytes = {};
    return nullptr;
}

void load_signing_key(mavlink_state& m, os_api& os, log_state& log) {
    m.key = {};
    int fd = os.open_file(mavlink_key_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        m.key_state = errno == ENOENT ? key_status::none : key_status::refused;
        if (m.key_state == key_status::none)
            log_format(log, "MKEY,NONE");
        else
            log_format(log, "MKEY,REFUSED,OPEN");
        return;
    }
    const char* refused = read_key(os, fd, m);
    os.close_fd(fd);
    if (refused != nullptr) {
        m.key = {};
        m.key_state = key_status::refused;
        log_format(log, "MKEY,REFUSED,%s", refused);
        return;
    }
    m.key_state = key_status::loaded;
    log_format(log, "MKEY,LOADED");
}
