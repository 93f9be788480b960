"""Tells whether a file was opened, through inotify: a stand-in port that the
program must leave alone. A regular file is used, so that a program that
opened it by mistake could not change any line."""

import ctypes
import os
import struct

IN_OPEN = 0x20
IN_NONBLOCK = os.O_NONBLOCK

_libc = ctypes.CDLL(None, use_errno=True)


class OpenWatch:
    def __init__(self, path):
        self.path = path
        open(path, "w").close()
        self.fd = _libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(path), IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + path)

    def opened(self):
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return False
        # struct inotify_event: wd, mask, cookie, len, then the name.
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            if mask & IN_OPEN:
                return True
            offset += 16 + length
        return False

    def close(self):
        os.close(self.fd)
