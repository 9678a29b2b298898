// The `pb` Lua module: protocol-buffer wire format over Lua strings.
//
// Numbers are Lua numbers (doubles): integers are exact up to 2^53 in magnitude. Integral values from -2^63
// to 2^64 are accepted where 64-bit values are encoded (negatives as two's complement, as int64 fields);
// decoded 64-bit varints and fixed64 values read as signed int64. Positions are 1-based, as in string.sub.
// Malformed input (truncated or over-long varints, lengths beyond the data, bad wire types, positions out of
// range, fractions where integers are needed) raises a Lua error naming the position; it never crashes.
//
//   wire types   pb.VARINT (0), pb.FIXED64 (1), pb.BYTES (2), pb.FIXED32 (5)
//   encoding     pb.varint(n), pb.svarint(n) (zig-zag), pb.fixed32(n), pb.fixed64(n), pb.float(x),
//                pb.double(x), pb.bytes(s) (length-delimited), pb.tag(field, wiretype)       -> string
//   decoding     pb.decode_varint(s [, pos]), pb.decode_svarint, pb.decode_fixed32 (unsigned),
//                pb.decode_fixed64, pb.decode_float, pb.decode_double, pb.decode_bytes       -> value,
//                nextpos
//   pb.encoder() an encoder: e:varint(n), e:svarint(n), e:fixed32(n), e:fixed64(n), e:float(x),
//                e:double(x), e:bytes(s), e:tag(field, wiretype) (each returns e for chaining),
//                e:result() -> string, e:len(), e:reset()
//   pb.decoder(s) a decoder: d:next_tag() -> field, wiretype (nil, nil at the end), d:varint(), d:svarint(),
//                d:fixed32(), d:fixed64(), d:float(), d:double(), d:bytes(), d:skip(wiretype), d:pos(),
//                d:eof()
#pragma once

#include <lua.hpp>

extern "C" int luaopen_pb(lua_State* L);
