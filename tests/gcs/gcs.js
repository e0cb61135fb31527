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
//     qgc | mavproxy | mission-planner   that station's connection, as it sends it; then
//                         one line {sequence, answered, unanswered, params}
//     std-rtl | std-land  DO_SET_STANDARD_MODE to the return / the landing (signed)
//     mode-rtl | land-start   DO_SET_MODE with custom mode 6 / DO_LAND_START (signed)
//     future-rtl          a signed RTL stamped ten years ahead
//     flood-unsigned      one datagram of 31 unsigned RTL commands
//     reflect             the vehicle's latest answer sent back to it
//     send HEX            these bytes as one datagram
//     quit
//
//     node gcs.js --vehicle 192.168.1.1:14551 [--key HEX] [--port 14550] [--heartbeats off]
//     node gcs.js table      the message definitions of the ids the vehicle uses, as JSON
//     node gcs.js decode KEY each input line (a datagram in hex) decoded, as JSON
//     node gcs.js frames N KEY   N random signed frames per id, with their payloads
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const crypto = require('crypto');
const { MavLinkProtocolV2, MavLinkPacketSignature, MavLinkData, MavLinkPacketField, minimal, common, standard, x25crc } =
  require('node-mavlink');

// PROTOCOL_VERSION (300) as common.xml defines it; the mappings leave it out.
class ProtocolVersion extends MavLinkData {}
ProtocolVersion.MSG_ID = 300;
ProtocolVersion.MSG_NAME = 'PROTOCOL_VERSION';
ProtocolVersion.PAYLOAD_LENGTH = 22;
ProtocolVersion.MAGIC_NUMBER = 217;
ProtocolVersion.FIELDS = [
  new MavLinkPacketField('version', 'version', 0, false, 2, 'uint16_t', ''),
  new MavLinkPacketField('min_version', 'minVersion', 2, false, 2, 'uint16_t', ''),
  new MavLinkPacketField('max_version', 'maxVersion', 4, false, 2, 'uint16_t', ''),
  new MavLinkPacketField('spec_version_hash', 'specVersionHash', 6, false, 1, 'uint8_t[]', '', 8),
  new MavLinkPacketField('library_version_hash', 'libraryVersionHash', 14, false, 1, 'uint8_t[]', '', 8),
];

const REGISTRY = { ...minimal.REGISTRY, ...standard.REGISTRY, ...common.REGISTRY, 300: ProtocolVersion };
const IDS = [0, 1, 20, 21, 22, 23, 24, 33, 43, 44, 45, 47, 66, 74, 75, 76, 77, 148, 242, 253, 300, 435, 436];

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
  let heartbeats = opts.heartbeats !== 'off';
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

  // Frames as they come, for the connection sequences to wait on.
  let waiters = [];
  const heard = frames => {
    for (const f of frames) waiters = waiters.filter(w => !(w.match(f) && (w.resolve(f), true)));
  };
  const waitFor = (match, ms) => new Promise(resolve => {
    const w = { match, resolve };
    waiters.push(w);
    setTimeout(() => { waiters = waiters.filter(x => x !== w); resolve(null); }, ms);
  });
  const signedMessage = (m, what) => send(build(m, key), what);
  const isAck = cmd => f => f.name === 'COMMAND_ACK' && f.fields.command === cmd;
  const isMsg = name => f => f.name === name;

  // A request as the stations send it: again after `every` ms without its answer, up to
  // `tries` times; the answer is every frame `expect` lists.
  const ask = async (what, message, expect, tries = 3, every = 1000) => {
    for (let i = 0; i < tries; i++) {
      const waits = expect.map(e => waitFor(e, every));
      signedMessage(message(), what);
      const got = await Promise.all(waits);
      if (got.every(f => f)) return got;
    }
    return null;
  };
  const requestMessage = (id, param2 = 0) => () => {
    const m = command(512, id); m._param2 = param2; return m;
  };
  const paramList = () => { const m = new common.ParamRequestList(); m.targetSystem = 1; m.targetComponent = 0; return m; };
  const paramRead = index => () => {
    const m = new common.ParamRequestRead(); m.targetSystem = 1; m.targetComponent = 0; m.paramIndex = index; m.paramId = '';
    return m;
  };
  const missionList = type => () => {
    const m = new common.MissionRequestList(); m.targetSystem = 1; m.targetComponent = 0; m.missionType = type; return m;
  };
  const dataStream = (stream, rate) => () => {
    const m = new common.RequestDataStream(); m.targetSystem = 1; m.targetComponent = 1;
    m.reqStreamId = stream; m.reqMessageRate = rate; m.startStop = 1; return m;
  };

  // The parameters: a list request, then each second what is missing: the list again
  // while nothing came (MAVProxy), else the missing ones by index (QGroundControl and
  // Mission Planner all of them, MAVProxy at most 10 at a time).
  const fetchParams = async (station, tries) => {
    const got = new Map();
    let count = null;
    const collect = f => {
      if (f.name !== 'PARAM_VALUE') return false;
      count = f.fields.param_count;
      got.set(f.fields.param_index, f.fields.param_id);
      return false;
    };
    waiters.push({ match: collect, resolve: () => {} });
    for (let i = 0; i < tries && (count === null || got.size < count); i++) {
      const missing = count === null ? [] : [...Array(count).keys()].filter(k => !got.has(k));
      if (i === 0 || (station === 'mavproxy' && got.size === 0)) signedMessage(paramList(), 'param-list');
      else for (const k of missing.slice(0, station === 'mavproxy' ? 10 : missing.length))
        signedMessage(paramRead(k)(), 'param-read');
      await new Promise(r => setTimeout(r, 1000));
    }
    waiters = waiters.filter(w => w.match !== collect);
    return count !== null && got.size === count ? [...got.values()] : null;
  };

  const sequences = {
    // QGroundControl, in the order of its connection: the autopilot version, the
    // protocol version, the modes one at a time from index 1 (until the one whose index
    // is their number), the component metadata and then the older component information
    // (either failure only skips them), the parameters, and the mission, fence and rally
    // lists. (It asks for the fence and rally lists only of a vehicle whose capabilities
    // name them, which this one's do not; they are answered all the same.)
    qgc: async () => {
      const steps = [];
      steps.push(['AUTOPILOT_VERSION', await ask('request-148', requestMessage(148), [isAck(512), isMsg('AUTOPILOT_VERSION')])]);
      steps.push(['PROTOCOL_VERSION', await ask('request-300', requestMessage(300), [isAck(512), isMsg('PROTOCOL_VERSION')])]);
      let modes = null;
      for (let index = 1; ; index++) {
        const got = await ask('request-435-' + index, requestMessage(435, index),
                              [isAck(512), f => f.name === 'AVAILABLE_MODES' && f.fields.mode_index === index]);
        if (!got) { modes = null; break; }
        modes = got;
        if (got[1].fields.mode_index >= got[1].fields.number_modes) break;
      }
      steps.push(['AVAILABLE_MODES', modes]);
      steps.push(['COMPONENT_METADATA', await ask('request-397', requestMessage(397), [isAck(512)])]);
      steps.push(['COMPONENT_INFORMATION', await ask('request-395', requestMessage(395), [isAck(512)])]);
      steps.push(['PARAMS', await fetchParams('qgc', 4)]);
      for (const type of [0, 1, 2]) {
        const got = await ask('mission-list-' + type, missionList(type),
                              [f => f.name === 'MISSION_COUNT' && f.fields.mission_type === type], 5, 1500);
        steps.push(['MISSION_COUNT_' + type, got]);
        if (got) {  // an empty list is acknowledged
          const m = new common.MissionAck(); m.targetSystem = 1; m.targetComponent = 1; m.type = 0; m.missionType = type;
          signedMessage(m, 'mission-ack-' + type);
        }
      }
      return steps;
    },
    // MAVProxy: its data streams, then the parameter list every second until complete.
    mavproxy: async () => {
      signedMessage(dataStream(0, 4)(), 'data-stream');
      return [['PARAMS', await fetchParams('mavproxy', 10)]];
    },
    // Mission Planner: its data streams, then the parameters, retried.
    'mission-planner': async () => {
      for (const [stream, rate] of [[1, 2], [2, 2], [3, 2], [6, 2], [10, 4], [11, 4], [12, 2]])
        signedMessage(dataStream(stream, rate)(), 'data-stream');
      return [['PARAMS', await fetchParams('mission-planner', 3)]];
    },
  };
  const runSequence = name => sequences[name]().then(steps => print({
    sequence: name,
    answered: steps.filter(([, got]) => got).map(([what]) => what),
    unanswered: steps.filter(([, got]) => !got).map(([what]) => what),
    params: (steps.find(([what]) => what === 'PARAMS') || [null, null])[1],
  }));

  const actions = {
    qgc: () => runSequence('qgc'),
    mavproxy: () => runSequence('mavproxy'),
    'mission-planner': () => runSequence('mission-planner'),
    'std-rtl': () => signedCommand(command(262, 5), 'std-rtl'),
    'std-land': () => signedCommand(command(262, 7), 'std-land'),
    'mode-rtl': () => { const m = command(176, 1); m._param2 = 6; signedCommand(m, 'mode-rtl'); },
    'land-start': () => {  // as MAVProxy's `land` sends it: to every component
      const m = command(189); m.targetComponent = 0; signedCommand(m, 'land-start');
    },
    'future-rtl': () => {  // stamped ten years ahead, as from a station whose clock jumped
      const protocol = new MavLinkProtocolV2(255, 190, MavLinkProtocolV2.IFLAG_SIGNED);
      const b = protocol.sign(protocol.serialize(command(20), seq++ & 255), 1, key, Date.now() + 10 * 365 * 86400000);
      send(b, 'future-rtl');
    },
    'flood-unsigned': () => {  // one datagram of 31 unsigned commands
      send(Buffer.concat(Array.from({ length: 31 }, () => build(command(20), null))), 'flood-unsigned');
    },
    'reflect': () => {  // the vehicle's latest signed answer, sent back as it is
      if (lastAnswer) send(lastAnswer, 'reflect');
    },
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

  let lastAnswer = null;
  socket.on('message', buffer => {
    let frames;
    try { frames = decode(buffer, key); } catch (e) { print({ error: String(e), bytes: buffer.toString('hex') }); return; }
    print({ frames });
    if (frames.some(f => f.name === 'COMMAND_ACK')) lastAnswer = buffer;
    heard(frames);
  });
  socket.bind(Number(opts.port), () => {
    print({ ready: true });
    const beat = () => { if (heartbeats) send(build(heartbeat(), key), 'heartbeat'); };
    beat();
    setInterval(beat, 1000);
  });
  readline.createInterface({ input: process.stdin }).on('line', line => {
    const words = line.trim().split(' ');
    if (words[0] === 'send' && words[1]) { send(Buffer.from(words[1], 'hex'), 'send'); return; }
    const a = actions[line.trim()];
    if (a) a(); else if (line.trim()) print({ error: 'unknown action ' + line.trim() });
  }).on('close', () => actions.quit());
}

main();
