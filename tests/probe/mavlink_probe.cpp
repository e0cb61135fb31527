// Exposes the MAVLink link's pieces to the reference checks of the process tests, one
// line of hex in, one line out:
//     mavlink_probe table            the message table as JSON
//     mavlink_probe sha256           each input line: its SHA-256
//     mavlink_probe decode [KEY]     each input line, a datagram: "<id> <payload hex> <sig>"
//                                    per frame found ("none" without any); sig is
//                                    good/bad/unsigned, checked with KEY when given
//     mavlink_probe encode [KEY]     each input line "<id> <payload hex>": the frame,
//                                    signed with KEY (link 0) when given
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "mavlink/framing.h"
#include "mavlink/messages.h"
#include "mavlink/sha256.h"

// Takes two characters at a time, and the bound i + 1 < size drops a last single digit: "0aff1"
// gives 0x0a and 0xff, and an empty text gives no bytes. A pair such as "zz" makes std::stoi
// throw, which ends the program.
static std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

static std::string to_hex(std::span<const uint8_t> bytes) {
    std::string out;
    // Room for two digits and the NUL that snprintf adds.
    char two[3];
    for (uint8_t b : bytes) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The enumerator's number is the index, so this list must keep the order of field_type and grow
// with it; a type beyond the list would read past its end.
static const char* type_name(field_type t) {
    static const char* names[] = {"uint8_t", "int8_t", "uint16_t", "int16_t", "uint32_t", "int32_t", "uint64_t", "float", "char"};
    return names[static_cast<int>(t)];
}

static void table() {
    std::printf("[");
    for (size_t i = 0; i < message_table.size(); i++) {
        const message_info& m = message_table[i];
        // Names are printed by their length, since a view need not end in a NUL. The comma goes
        // before every element but the first, which keeps the JSON valid for an empty list too.
        std::printf("%s{\"id\":%u,\"name\":\"%.*s\",\"base_length\":%u,\"length\":%u,\"crc_extra\":%u,\"fields\":[",
                    i ? "," : "", m.id, static_cast<int>(m.name.size()), m.name.data(), m.base_length, m.length,
                    m.crc_extra);
        for (size_t k = 0; k < m.fields.size(); k++) {
            const message_field& f = m.fields[k];
            std::printf("%s{\"name\":\"%.*s\",\"type\":\"%s\",\"offset\":%u,\"count\":%u,\"extension\":%s}", k ? "," : "",
                        static_cast<int>(f.name.size()), f.name.data(), type_name(f.type), f.offset, f.count,
                        f.extension ? "true" : "false");
        }
        std::printf("]}");
    }
    std::printf("]\n");
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    // Only a key of exactly 32 bytes (64 hex digits) takes part: with another length decode
    // reports signed frames as "bad", and encode leaves its frames unsigned.
    std::vector<uint8_t> key = argc > 2 ? from_hex(argv[2]) : std::vector<uint8_t>{};
    if (mode == "table") {
        table();
        return 0;
    }
    // Both counters run on across the input lines, so a frame's bytes depend on how many were
    // encoded before it. The sequence goes from 255 back to 0.
    uint8_t sequence = 0;
    uint64_t timestamp = 1;
    for (std::string line; std::getline(std::cin, line);) {
        if (mode == "sha256") {
            auto bytes = from_hex(line);
            std::cout << to_hex(sha256(bytes)) << "\n";
        } else if (mode == "decode") {
            auto bytes = from_hex(line);
            received_frame f;
            std::string out;
            // next_frame returns where to go on searching, and 0 ends the search. The same f is
            // refilled each time, so its contents must be used within the loop body.
            for (size_t at = next_frame(bytes, 0, f); at != 0; at = next_frame(bytes, at, f)) {
                // The signature is the last six bytes of the frame. The key's length is tested
                // first, so frame_signature runs only with a full key.
                const char* sig = !f.is_signed ? "unsigned"
                                  : (key.size() == 32 && frame_signature(key, f.bytes) ==
                                         std::array<uint8_t, 6>{f.bytes[f.bytes.size() - 6], f.bytes[f.bytes.size() - 5],
                                                                f.bytes[f.bytes.size() - 4], f.bytes[f.bytes.size() - 3],
                                                                f.bytes[f.bytes.size() - 2], f.bytes[f.bytes.size() - 1]})
                                      ? "good" : "bad";
                out += (out.empty() ? "" : ";") + std::to_string(f.message->id) + " " +
                       to_hex(std::span(f.payload).first(f.message->length)) + " " + sig;
            }
            std::cout << (out.empty() ? "none" : out) << "\n";
        } else if (mode == "encode") {
            size_t space = line.find(' ');
            const message_info* m = find_message(static_cast<uint32_t>(std::stoul(line.substr(0, space))));
            if (m == nullptr) return 3;
            auto payload = from_hex(line.substr(space + 1));
            // A short payload is filled with zeros and a long one cut, so frame_build always gets
            // the message's full length.
            payload.resize(m->length);
            std::array<uint8_t, 300> out{};
            // n already counts the signature: frame_sign gets just these n bytes to work in, and
            // the same n are printed.
            size_t n = frame_build(out, *m, payload, sequence++, key.size() == 32);
            if (key.size() == 32) frame_sign(std::span(out).first(n), key, 0, timestamp++);
            std::cout << to_hex(std::span(out).first(n)) << "\n";
        } else {
            return 2;
        }
        // A caller that sends one line and waits for its answer would hang if the answer stayed in
        // the buffer.
        std::cout.flush();
    }
    return 0;
}
