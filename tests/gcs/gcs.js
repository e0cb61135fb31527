#!/usr/bin/env node
// The ground station of the process tests, built on node-mavlink: it talks MAVLink 2
// to the vehicle's UDP port, signing with a test key, and prints one JSON line per
// datagram it gets back, decoded by the library, with the checksum and the signature
// checked. Commands come as lines on standard input:
//     rtl | land | home | request-home | rtl-int | unsupported   signed with the key
//     unsigned-rtl | wrong-key-rtl                                 not signed / signed wrongly
//     replay              the last signed command again, byte for byte
//     garbage | truncated random bytes / a signed RTL cut short
//     quiet | talk        stop / resume the heartbeats
//     quit
//
//     node gcs.js --vehicle 192.168.1.1:14551 [--key HEX] [--port 14550]
//     node gcs.js table      the message definitions of the ids the vehicle uses, as JSON
//     node gcs.js decode KEY each input line (a datagram in hex) decoded, as JSON
//     node gcs.js frames N KEY   N random signed frames per id, with their payloads
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const crypto = require('crypto');
const { MavLinkProtocolV2, MavLinkPacketSignature, minimal, common, x25crc } = require('node-mavlink');

const REGISTRY = { ...minimal.REGISTRY, ...common.REGISTRY };
const IDS = [0, 1, 24, 33, 74, 75, 76, 77, 242, 253];

function table() {
  return IDS.map(id => {
    const c = REGISTRY[id];
    return {
      id, name: c.MSG_NAME, length: c.PAYLOAD_LENGTH, crc_extra: c.MAGIC_NUMBER,
      fields: c.FIELDS.map(f => ({
        name: f.source, type: f.type.replace('[]', '').replace('_mavlink_version', ''),
        offset: f.offset, count: f.length || 1, extension: !!f.extension,
      })),
    };
  });
}

function args() {
  const out = { vehicle: '192.168.1.1:14551', key: null, port: 14550 };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) out[a[i].replace(/^--/, '')] = a[i + 1];
  return out;
}

// One datagram from the vehicle: every frame in it, checked and decoded.
function decode(buffer, key) {
  const protocol = new MavLinkProtocolV2();
  const frames = [];
  let at = 0;
  while (at < buffer.length) {
    if (buffer[at] !== MavLinkProtocolV2.START_BYTE) { frames.push({ error: 'start byte' }); break; }
    const rest = buffer.slice(at);
    const header = protocol.header(rest);
    const total = 10 + header.payloadLength + 2 + (header.incompatibilityFlags & 1 ? 13 : 0);
    const frame = rest.slice(0, total);
    const clazz = REGISTRY[header.msgid];
    const out = { id: header.msgid, seq: header.seq, sysid: header.sysid, compid: header.compid,
                  length: header.payloadLength, bytes: frame.toString('hex') };
    if (!clazz) { out.error = 'unknown id'; frames.push(out); break; }
    out.name = clazz.MSG_NAME;
    out.crc_ok = x25crc(frame, 1, 2 + (frame.length - (10 + header.payloadLength + 2)), clazz.MAGIC_NUMBER) ===
                 protocol.crc(frame);
    const signature = protocol.signature(frame, header);
    out.signed = !!signature;
    if (signature) {
      out.link_id = signature.linkId;
      out.timestamp = signature.timestamp;
      out.signature_ok = key ? signature.matches(key) : null;
    }
    const data = protocol.data(protocol.payload(frame), clazz);
    out.fields = {};
    for (const f of clazz.FIELDS) {
      const v = data[f.name];
      out.fields[f.source] = typeof v === 'bigint' ? Number(v) : v;
    }
    frames.push(out);
    at += total;
  }
  return frames;
}

// Each line of standard input, a datagram in hex, decoded.
function decodeLines(key) {
  readline.createInterface({ input: process.stdin }).on('line', line => {
    if (!line.trim()) return;
    try { console.log(JSON.stringify(decode(Buffer.from(line.trim(), 'hex'), key))); }
    catch (e) { console.log(JSON.stringify([{ error: String(e) }])); }
  });
}

// count frames per message id of the table, from random payloads through the library's
// own field types, signed with the key on link 2.
function randomFrames(count, key) {
  let seq = 0;
  for (const id of IDS) {
    const clazz = REGISTRY[id];
    for (let i = 0; i < count; i++) {
      const payload = crypto.randomBytes(clazz.PAYLOAD_LENGTH);
      if (i % 3 === 0) payload.fill(0, Math.floor(clazz.PAYLOAD_LENGTH / 2));  // trailing zeros to cut
      const protocol = new MavLinkProtocolV2(3, 4, MavLinkProtocolV2.IFLAG_SIGNED);
      const data = protocol.data(Buffer.concat([payload, Buffer.alloc(255 - payload.length)]), clazz);
      const frame = protocol.sign(protocol.serialize(data, seq++ & 255), 2, key, Date.now() + i);
      const length = frame[1];
      const full = Buffer.concat([frame.slice(10, 10 + length), Buffer.alloc(clazz.PAYLOAD_LENGTH - length)]);
      console.log(JSON.stringify({ id, frame: frame.toString('hex'), payload: full.toString('hex') }));
    }
  }
}

function main() {
  if (process.argv[2] === 'table') { console.log(JSON.stringify(table())); return; }
  if (process.argv[2] === 'decode') { decodeLines(Buffer.from(process.argv[3], 'hex')); return; }
  if (process.argv[2] === 'frames') { randomFrames(Number(process.argv[3]), Buffer.from(process.argv[4], 'hex')); return; }
  const opts = args();
  const [host, port] = opts.vehicle.split(':');
  const key = opts.key ? Buffer.from(opts.key, 'hex') : null;
  const socket = dgram.createSocket('udp4');
  const t0 = Date.now();
  let seq = 0;
  let lastSigned = null;
  let heartbeats = true;
  let timestamp = Date.now();
  const print = o => process.stdout.write(JSON.stringify({ t: (Date.now() - t0) / 1000, ...o }) + '\n');

  const build = (msg, signWith) => {
    const protocol = new MavLinkProtocolV2(255, 190, signWith ? MavLinkProtocolV2.IFLAG_SIGNED : 0);
    const plain = protocol.serialize(msg, seq++ & 255);
    if (!signWith) return plain;
    timestamp = Math.max(timestamp + 1, Date.now());  // rising, even within a millisecond
    return protocol.sign(plain, 1, signWith, timestamp);
  };
  const send = (buffer, what) => {
    socket.send(buffer, Number(port), host);
    print({ sent: what, bytes: buffer.toString('hex') });
  };
  const command = (cmd, param1 = 0, asInt = false) => {
    const m = asInt ? new common.CommandInt() : new common.CommandLong();
    m.targetSystem = 1; m.targetComponent = 1; m.command = cmd; m._param1 = param1;
    return m;
  };
  const heartbeat = () => {
    const m = new minimal.Heartbeat();
    m.type = minimal.MavType.GCS; m.autopilot = minimal.MavAutopilot.INVALID;
    m.baseMode = 0; m.customMode = 0; m.systemStatus = minimal.MavState.ACTIVE; m.mavlinkVersion = 3;
    return m;
  };
  const signedCommand = (m, what) => { const b = build(m, key); lastSigned = b; send(b, what); };
  const actions = {
    rtl: () => signedCommand(command(20), 'rtl'),
    'rtl-int': () => signedCommand(command(20, 0, true), 'rtl-int'),
    land: () => signedCommand(command(21), 'land'),
    home: () => signedCommand(command(410), 'home'),
    'request-home': () => signedCommand(command(512, 242), 'request-home'),
    unsupported: () => signedCommand(command(400, 1), 'unsupported'),
    'unsigned-rtl': () => send(build(command(20), null), 'unsigned-rtl'),
    'wrong-key-rtl': () => send(build(command(20), MavLinkPacketSignature.key('not the key')), 'wrong-key-rtl'),
    replay: () => send(lastSigned, 'replay'),
    garbage: () => send(crypto.randomBytes(64), 'garbage'),
    truncated: () => { const b = build(command(20), key); send(b.slice(0, b.length - 5), 'truncated'); },
    quiet: () => { heartbeats = false; print({ did: 'quiet' }); },
    talk: () => { heartbeats = true; print({ did: 'talk' }); },
    quit: () => { socket.close(); process.exit(0); },
  };

  socket.on('message', buffer => {
    try { print({ frames: decode(buffer, key) }); } catch (e) { print({ error: String(e), bytes: buffer.toString('hex') }); }
  });
  socket.bind(Number(opts.port), () => {
    print({ ready: true });
    const beat = () => { if (heartbeats) send(build(heartbeat(), key), 'heartbeat'); };
    beat();
    setInterval(beat, 1000);
  });
  readline.createInterface({ input: process.stdin }).on('line', line => {
    const a = actions[line.trim()];
    if (a) a(); else if (line.trim()) print({ error: 'unknown action ' + line.trim() });
  }).on('close', () => actions.quit());
}

main();
