"""A small client of the remote-control protocol, written from the protocol's description:
framed messages over TCP whose byte-buffer element carries one event (a 19-byte header, big-
endian numbers and length-prefixed UTF-8 strings in the body)."""
import socket
import struct
import time


def s16(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


class Event:
    def __init__(self, etype, token, user=-1, body=b""):
        self.type, self.token, self.user, self.body = etype, token, user, body

    def image(self):
        size = 19 + len(self.body)
        head = struct.pack("<iiBi", self.user, 1, 11, size - 13)
        return head + struct.pack(">BBI", 1, self.type, self.token) + self.body


def setup_body(capture=-1, aperture=-1, shutter=-1, iso="-1.0", name="-1.0", path="-1.0", date=""):
    return struct.pack(">iii", capture, aperture, shutter) + s16(iso) + s16(name) + s16(path) + s16(date)


def logon_body(nick, client_type=2):
    return bytes([client_type]) + s16(nick)


def frame(message_id, image):
    return struct.pack("<ii", message_id, 1) + bytes([11]) + struct.pack("<I", len(image)) + image


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("short event")
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def num(self):
        return struct.unpack(">i", self.take(4))[0]

    def byte(self):
        return self.take(1)[0]

    def text(self):
        n = struct.unpack(">H", self.take(2))[0]
        return self.take(n).decode("utf-8")


def decode(image):
    """The header, the response part and, for the known types, the body's fields."""
    user, elems, dtype, length = struct.unpack("<iiBi", image[:13])
    version, etype, token = struct.unpack(">BBI", image[13:19])
    event = {"user": user, "type": etype, "token": token, "size": length + 13, "bytes": len(image)}
    if etype % 2 == 0 and len(image) >= 26:
        r = Reader(image)
        r.at = 19
        event["mode"] = r.byte()
        event["code"] = r.num()
        event["reason"] = r.text()
        if etype in (2, 26):
            event["client_type"] = r.byte()
            event["nick"] = r.text()
        elif etype == 6:
            for key in ("capture_type", "aperture", "shutter"):
                event[key] = r.num()
            for key in ("iso", "image_name", "image_path", "serial", "date"):
                event[key] = r.text()
            event["focal_length"] = r.num()
            counts = [r.num() for _ in range(4)]
            for key, count in zip(("capture_types", "apertures", "shutters", "isos"), counts):
                event[key] = [r.text() for _ in range(count)]
            event["rest"] = len(image) - r.at
        elif etype == 22:
            event["percent"] = r.num()
            event["job"] = r.text()
    return event


class Client:
    def __init__(self, port, timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""
        # Every event read, decoded, in order.
        self.received = []

    def close(self):
        self.sock.close()

    def send_event(self, event, message_id=1):
        self.sock.sendall(frame(message_id, event.image()))

    def _read(self, n, deadline):
        while len(self.buffer) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("connection closed")
            self.buffer += chunk
        part, self.buffer = self.buffer[:n], self.buffer[n:]
        return part

    def read_message(self, timeout=10.0):
        """(message id, [elements]) where a byte-buffer element is its bytes."""
        deadline = time.monotonic() + timeout
        message_id, count = struct.unpack("<ii", self._read(8, deadline))
        elements = []
        for _ in range(max(count, 0)):
            code = self._read(1, deadline)[0]
            if code == 11:
                (n,) = struct.unpack("<I", self._read(4, deadline))
                elements.append(self._read(n, deadline))
            elif code == 10:
                raise ValueError("text elements are not expected here")
            else:
                elements.append(self._read(8, deadline))
        return message_id, elements

    def read_event(self, timeout=10.0):
        """The next event (control messages are skipped, a server ping is echoed)."""
        deadline = time.monotonic() + timeout
        while True:
            message_id, elements = self.read_message(max(0.01, deadline - time.monotonic()))
            if message_id == -3:
                self.sock.sendall(struct.pack("<ii", -3, 1) + bytes([7]) + elements[0])
                continue
            if message_id < 0:
                return {"control": message_id}
            event = decode(elements[0])
            self.received.append(event)
            return event

    def logon(self, nick, token=1):
        self.send_event(Event(1, token, body=logon_body(nick)))
        return self.read_event()

    def logoff(self, token=2):
        self.send_event(Event(3, token))
        return self.read_event()


def wait_connect(port, timeout):
    """A client connected to the server, or None when it does not listen within timeout."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return Client(port)
        except OSError:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)
