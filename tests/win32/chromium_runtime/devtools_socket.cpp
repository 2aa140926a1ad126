/*
 * Opens a WebSocket to a DevTools endpoint in two steps: a short HTTP connection asks for the
 * browser's socket path, then a second connection upgrades on that path. After the upgrade the
 * same socket carries frames both ways: callers send from their own threads, while one reader
 * thread decodes what arrives and hands over whole messages. Both sides share one State, whose
 * mutex covers only sending. Reading needs no lock, because connect fills the leftover bytes
 * before start launches the reader, and from then on only that thread consumes them.
 */
#include "devtools_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

namespace chromium_double {

// Held by shared_ptr, with a copy in the reader thread's lambda, so it outlives any read still in
// progress.
struct DevToolsSocket::State {
  SOCKET socket = INVALID_SOCKET;
  std::mutex sending;
  std::string pending;  // bytes read past the upgrade's answer
  std::thread reader;
};

namespace {

bool winsock_ready() {
  static bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// Asks for IPv4 only and tries just the first address found. On failure it returns INVALID_SOCKET
// with the reason in error.
SOCKET open_connection(const std::string& host, const std::string& port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    *error = "cannot resolve " + host;
    return INVALID_SOCKET;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s != INVALID_SOCKET && ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    *error = "nothing answers at " + host + ":" + port;
    return s;
  }
  // Without this, Nagle's algorithm could hold back a small command while an earlier one waits for
  // its acknowledgement.
  BOOL no_delay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  return s;
}

bool send_all(SOCKET s, const char* data, std::size_t size) {
  // send may take only part of the buffer, so the loop goes on from where it stopped.
  while (size > 0) {
    int sent = ::send(s, data, static_cast<int>(size), 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads until the blank line that ends an HTTP head; what follows stays in rest.
bool read_head(SOCKET s, std::string* head, std::string* rest) {
  std::string data;
  char chunk[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    int got = ::recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  // The 4 keeps the blank line in head. A recv can run past it, and those bytes already belong to
  // the body or to the first frames.
  auto end = data.find("\r\n\r\n") + 4;
  *head = data.substr(0, end);
  *rest = data.substr(end);
  return true;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each group of up to three bytes becomes four characters, padded with '='. For 16 bytes the
  // last group starts at 15: positions 15 and 16 give digits, 17 and 18 give "==", 24 characters
  // in all.
  for (std::size_t at = 0; at < size; at += 3) {
    unsigned value = static_cast<unsigned>(bytes[at]) << 16;
    if (at + 1 < size) value |= static_cast<unsigned>(bytes[at + 1]) << 8;
    if (at + 2 < size) value |= static_cast<unsigned>(bytes[at + 2]);
    for (std::size_t i = 0; i < 4; ++i) text += at + i <= size ? digits[(value >> (18 - 6 * i)) & 63] : '=';
  }
  return text;
}

// The browser's WebSocket path, from the DevTools HTTP endpoint's /json/version.
std::string browser_path(const std::string& host, const std::string& port, std::string* error) {
  SOCKET s = open_connection(host, port, error);
  if (s == INVALID_SOCKET) return {};
  std::string request = "GET /json/version HTTP/1.1\r\nHost: " + host + ":" + port + "\r\nConnection: close\r\n\r\n";
  // The answer's body by its Content-Length: the endpoint keeps the
  // connection open whatever the request says.
  std::string head, body;
  if (send_all(s, request.data(), request.size()) && read_head(s, &head, &body)) {
    std::size_t length = 0;
    // Starts at the end of the status line, so each pass looks at the header line after the break
    // it found.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
      std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
      // Header names are case-insensitive, so the line is lowered before the comparison; 15 is the
      // length of "content-length:", and strtoul skips the space after it.
      for (auto& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (line.rfind("content-length:", 0) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    char chunk[4096];
    // The body may already hold bytes that came with the head. Without a Content-Length the length
    // stays 0 and nothing more is read.
    while (body.size() < length) {
      int got = ::recv(s, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      body.append(chunk, static_cast<std::size_t>(got));
    }
  }
  closesocket(s);
  // With exceptions off, an empty or cut-off body parses to a discarded value, which is not an
  // object and so takes the error path below.
  auto version = nlohmann::json::parse(body, nullptr, false);
  if (!version.is_object() || !version.contains("webSocketDebuggerUrl") ||
      !version["webSocketDebuggerUrl"].is_string()) {
    *error = "no DevTools endpoint answered /json/version at " + host + ":" + port;
    return {};
  }
  std::string url = version["webSocketDebuggerUrl"];
  auto authority = url.find("//");
  auto path = authority == std::string::npos ? std::string::npos : url.find('/', authority + 2);
  if (path == std::string::npos) {
    *error = "an unexpected DevTools address: " + url;
    return {};
  }
  return url.substr(path);
}

// Reads exactly size bytes, first from what the upgrade's read left over.
bool read_exact(DevToolsSocket::State& state, char* out, std::size_t size) {
  while (size > 0) {
    if (!state.pending.empty()) {
      std::size_t take = std::min(size, state.pending.size());
      std::copy_n(state.pending.data(), take, out);
      state.pending.erase(0, take);
      out += take;
      size -= take;
      continue;
    }
    // The cap of 1 MiB for each recv keeps the length well within int, even for the largest frame
    // read_frames accepts.
    int got = ::recv(state.socket, out, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// One frame out (RFC 6455 §5.2): a client's frames are always masked.
bool send_frame(DevToolsSocket::State& state, unsigned opcode, const std::string& payload) {
  static std::mt19937 random{std::random_device{}()};
  std::string frame;
  // 0x80 marks the final fragment, so each message goes out as a single frame.
  frame += static_cast<char>(0x80 | opcode);
  std::size_t size = payload.size();
  // The length takes one, three or nine bytes, high byte first, with the mask bit set in the
  // first. 300 bytes gives FE 01 2C.
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff);
  }
  // Held until the whole frame is sent: the reader's pong and a caller's text would otherwise mix
  // their bytes in the stream.
  std::lock_guard lock(state.sending);
  unsigned char mask[4];
  for (auto& byte : mask) byte = static_cast<unsigned char>(random());
  frame.append(reinterpret_cast<const char*>(mask), 4);
  std::size_t start = frame.size();
  frame += payload;
  for (std::size_t i = 0; i < size; ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
  return send_all(state.socket, frame.data(), frame.size());
}

// Returns when a read fails, a close frame arrives or a frame is too large; the reader thread then
// reports the end.
void read_frames(const std::shared_ptr<DevToolsSocket::State>& state, const std::function<void(std::string)>& message) {
  std::string assembled;
  for (;;) {
    unsigned char head[2];
    if (!read_exact(*state, reinterpret_cast<char*>(head), 2)) return;
    bool final_frame = (head[0] & 0x80) != 0;
    unsigned opcode = head[0] & 0x0f;
    std::uint64_t size = head[1] & 0x7f;
    if (size >= 126) {
      unsigned char extended[8];
      std::size_t count = size == 126 ? 2 : 8;
      if (!read_exact(*state, reinterpret_cast<char*>(extended), count)) return;
      size = 0;
      for (std::size_t i = 0; i < count; ++i) size = size << 8 | extended[i];
    }
    unsigned char mask[4]{};
    bool masked = (head[1] & 0x80) != 0;
    if (masked && !read_exact(*state, reinterpret_cast<char*>(mask), 4)) return;
    // Checked before the allocation, so a huge announced length ends the reading instead of asking
    // for that much memory.
    if (size > (std::uint64_t{1} << 31)) return;
    std::string payload(static_cast<std::size_t>(size), '\0');
    if (!read_exact(*state, payload.data(), payload.size())) return;
    if (masked)
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    if (opcode == 8) return;  // close
    // Control frames may arrive between the fragments of a message, so ping and pong leave
    // assembled untouched.
    if (opcode == 9) {
      send_frame(*state, 10, payload);
      continue;
    }  // ping: pong
    if (opcode == 10) continue;
    assembled += payload;
    if (!final_frame) continue;
    message(std::move(assembled));
    // A moved-from string has an unspecified value, so it is cleared before the next message.
    assembled.clear();
  }
}

}  // namespace

DevToolsSocket::DevToolsSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<DevToolsSocket> DevToolsSocket::connect(const std::string& address, std::string* error) {
  if (!winsock_ready()) {
    *error = "Winsock did not start";
    return nullptr;
  }
  auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    *error = "not HOST:PORT: " + address;
    return nullptr;
  }
  std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  std::string path = browser_path(host, port, error);
  if (path.empty()) return nullptr;
  auto state = std::make_shared<State>();
  state->socket = open_connection(host, port, error);
  if (state->socket == INVALID_SOCKET) return nullptr;
  unsigned char nonce[16];
  std::mt19937 random{std::random_device{}()};
  for (auto& byte : nonce) byte = static_cast<unsigned char>(random());
  std::string upgrade = "GET " + path + " HTTP/1.1\r\nHost: " + address +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + base64(nonce, 16) +
                        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::string head;
  // Bytes received after the upgrade's answer go to pending, where read_exact takes them first;
  // dropping them would lose the start of the frame stream.
  if (!send_all(state->socket, upgrade.data(), upgrade.size()) || !read_head(state->socket, &head, &state->pending) ||
      head.find(" 101 ") == std::string::npos) {
    *error = "the DevTools endpoint refused the WebSocket upgrade: " + head.substr(0, head.find("\r\n"));
    closesocket(state->socket);
    return nullptr;
  }
  return std::unique_ptr<DevToolsSocket>(new DevToolsSocket(std::move(state)));
}

// The shutdown wakes a reader blocked in recv, so the join can finish. The join also waits for the
// closed callback, so this must not run on the reader thread, which cannot join itself.
DevToolsSocket::~DevToolsSocket() {
  shutdown(state_->socket, SD_BOTH);
  closesocket(state_->socket);
  if (state_->reader.joinable()) state_->reader.join();
}

bool DevToolsSocket::send_text(const std::string& text) { return send_frame(*state_, 1, text); }

// Call at most once: assigning to a std::thread that is still joinable terminates the process.
void DevToolsSocket::start(std::function<void(std::string)> message, std::function<void()> closed) {
  state_->reader = std::thread([state = state_, message = std::move(message), closed = std::move(closed)] {
    read_frames(state, message);
    closed();
  });
}

}  // namespace chromium_double
