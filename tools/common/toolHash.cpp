/*
 * Computes SHA-256 through OpenSSL's EVP calls, either piece by piece or in one call for a text or
 * an open file. Both helpers feed a Sha256 of their own and take its digest once.
 */
#include "toolHash.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <new>
#include <vector>

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context(std::make_unique<Context>()) {
    // Both fail only when memory runs out.
    if (context->md == nullptr || EVP_DigestInit_ex(context->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) {
    assert(!finished && "Sha256::add after hexDigest: the digest is given once");
    // An empty view may hold a null pointer, so nothing is passed on for size 0.
    if (size != 0) EVP_DigestUpdate(context->md, bytes, size);
}

std::string Sha256::hexDigest() {
    assert(!finished && "Sha256::hexDigest twice: the digest is given once");
    finished = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context->md, digest, &size);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * std::size_t(size));
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0xa7 gives "a", then "7".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hexDigest();
}

int sha256OfFile(int fd, std::string& hex) {
    Sha256 sha;
    std::vector<char> block(size_t(1) << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, block.data(), block.size(), at);
        // An interrupted read is tried again at the same offset, since at has not moved.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        sha.add(block.data(), size_t(got));
        at += got;
    }
    // Reached only at the end of the file, so hex keeps its old value when a read fails.
    hex = sha.hexDigest();
    return 0;
}
