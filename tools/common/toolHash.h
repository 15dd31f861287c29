// toolHash: SHA-256 of bytes, for checksums of frames and for manifests
// that say which settings and inputs a kept file came from.
//
//   Sha256 hash;
//   hash.add(pixels.data(), pixels.size());
//   hash.add(trackFileBytes);
//   std::string hex = hash.hexDigest();        // 64 lowercase hex digits
//
//   std::string once = sha256Hex(text);
//   int fault = sha256OfFile(fd, hex);          // the whole file, 0 or errno
//
// The digest is the standard one (what sha256sum prints), so a line of a
// checksum file can be checked by other programs on any machine. A Sha256
// gives its digest once; add() after hexDigest() is a fault of the caller.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* bytes, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context;
    bool finished = false;
};

std::string sha256Hex(std::string_view bytes);

// The digest of the whole of the file open at fd, read from its start
// with pread (the descriptor's offset is left as it is): 0, or the errno
// of the read that failed.
int sha256OfFile(int fd, std::string& hex);
