"""Start-up of pilot and tether, each run in the sandbox: the first records of
the event log, the flight firmware version gate, the log file chosen by -l,
and the terminal in line mode.  Every test runs against both programs."""

import termios

import pytest

START_TIMEOUT = 10


def start(make_sandbox, program, args=(), version=b"1.7.3\n"):
    return make_sandbox(program.path, args, version=version)


def records_before_loop(sb):
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    texts = sb.log_texts()
    return texts[:texts.index("LOOP,1")]


def boot(program, number=0):
    return 'BOOT,"%s",%d' % (program.version_text, number)


def default_firewall(sb):
    """The sandbox's firewall is as the kernel made it: policies, no rules."""
    for table in ("filter", "nat"):
        rules = sb.run(["iptables", "-t", table, "-S"]).stdout.split("\n")
        assert all(r.startswith("-P ") and r.endswith(" ACCEPT") for r in rules if r), rules


def test_boot_then_firmware_version(make_sandbox, program):
    sb = start(make_sandbox, program)
    assert records_before_loop(sb) == [boot(program), "DFMW,1.7.3"]
    assert sb.listdir("/data/video") == ["P0.txt"]
    stamps = [ms for ms, _ in sb.log_lines()]
    # The clock counts from start-up (whole seconds), so it starts below 1000.
    assert stamps[0] < 2000 and stamps == sorted(stamps)


# (first bytes of /update/version.txt, text logged in DFMW)
ACCEPTED = [
    (b"1.7.3\n", "1.7.3"),
    (b"1.7", "1.7"),
    (b"1.10.0", "1.10.0"),
    (b"2.0.4", "2.0.4"),
    (b"10.1\n", "10.1"),
    (b"1.7.3\r\n", "1.7.3"),
    (b"2.0.4\n1.0.0\n", "2.0.4"),                   # only the first line counts
    (b"1.7.3-build-0123456789\n", "1.7.3-build-012"),  # cut to 15 bytes
]
OLD = "flight firmware %s is older than 1.7"
NO_NUMBER = 'no version number in /update/version.txt: "%s"'
REFUSED = [
    # (version file, DFMW text, cause, reason)
    (b"1.6.9\n", "1.6.9", "FW_OLD", OLD % "1.6.9"),
    (b"1", "1", "FW_TEXT", NO_NUMBER % "1"),
    (b"1,7", "1,7", "FW_TEXT", NO_NUMBER % "1,7"),
    (b"1.", "1.", "FW_TEXT", NO_NUMBER % "1."),
    (b"0.9", "0.9", "FW_OLD", OLD % "0.9"),
    (b"v1.7.3", "v1.7.3", "FW_TEXT", NO_NUMBER % "v1.7.3"),
    (b"", "", "FW_TEXT", NO_NUMBER % ""),
    (b"\n1.7.3\n", "", "FW_TEXT", NO_NUMBER % ""),
    # the 1.7 lies past the 15 bytes
    (b"0000000000000001.7\n", "000000000000000", "FW_OLD", OLD % "000000000000000"),
]


@pytest.mark.parametrize("version, logged", ACCEPTED)
def test_version_accepted(make_sandbox, program, version, logged):
    sb = start(make_sandbox, program, version=version)
    assert records_before_loop(sb) == [boot(program), "DFMW," + logged]


@pytest.mark.parametrize("version, logged, cause, reason", REFUSED)
def test_version_refused(make_sandbox, program, version, logged, cause, reason):
    sb = start(make_sandbox, program, version=version)
    assert sb.wait(START_TIMEOUT) == 255
    # Refused before the exit handler is armed: no EXIT record, and the
    # terminal and the firewall were never touched. The reason is the last
    # record, and the same reason is on standard error.
    assert sb.log_texts() == [boot(program), "DFMW," + logged, 'STOP,%s,"%s"' % (cause, reason)]
    assert sb.output().decode() == "%s: not started: %s\n" % (program.name, reason)
    assert sb.tty_attrs() == sb.initial_tty_attrs
    assert sb.read(0.1) == b""
    default_firewall(sb)


def test_refusal_says_nothing_on_the_bridges_terminal(make_sandbox, program):
    # Started by hand with standard error on the controlling terminal, the RC
    # bridge's own: it would read the text as lines, so only the record tells.
    sb = make_sandbox("/bin/sh", ["-c", "exec %s 2>&0" % program.command], version=b"1.6.9\n")
    assert sb.wait(START_TIMEOUT) == 255
    assert sb.log_texts()[-1] == 'STOP,FW_OLD,"%s"' % (OLD % "1.6.9")
    assert sb.read(0.2) == b"" and sb.output() == b""


def test_unusable_terminal_refuses_with_its_reason(make_sandbox, program):
    # setsid starts the program in a session of its own, with no controlling terminal.
    sb = make_sandbox("/bin/sh", ["-c", "exec setsid -w %s" % program.command])
    assert sb.wait(START_TIMEOUT) == 6  # ENXIO
    reason = "the RC bridge's terminal /dev/tty is unusable: No such device or address"
    assert sb.log_texts() == [boot(program), "DFMW,1.7.3", 'STOP,TTY,"%s"' % reason]
    assert sb.output().decode() == "%s: not started: %s\n" % (program.name, reason)
    default_firewall(sb)


def test_missing_socket_refuses_before_exit(make_sandbox, program):
    # Nine descriptors: the log, the terminal, the stop signals' pipe and the shell pipes
    # fit, not every socket.
    sb = make_sandbox("/bin/sh", ["-c", "ulimit -n 9; exec %s" % program.command])
    assert sb.wait(START_TIMEOUT) == 24  # EMFILE
    reason = "a socket of the program could not be made: Too many open files"
    texts = sb.log_texts()
    assert texts[-2:] == ['STOP,SOCKET,"%s"' % reason, 'EXIT,"%s"' % program.version_text]
    # The shell commands of the program complain about the limit too.
    assert "%s: not started: %s" % (program.name, reason) in sb.output().decode().splitlines()
    default_firewall(sb)


@pytest.mark.parametrize("word", ["--help", "--version", "--check-options"])
@pytest.mark.parametrize("before", [[], ["-l", "7"], ["-l"]])
def test_help_version_and_check_touch_nothing(make_sandbox, program, word, before):
    sb = start(make_sandbox, program, before + [word])
    assert sb.wait(START_TIMEOUT) == 0
    out = sb.output().decode()
    if word == "--version":
        assert out == program.version_text + "\n"
    elif word == "--check-options":
        assert out == "%s: options accepted\n" % program.name
    else:
        options = " [-m] [-b PERCENT] [-f RADIUS] [-a METRES]" if program.name == "pilot" else " [-b PERCENT]"
        assert out.startswith("usage: %s [-l NUMBER] [-w]%s\n" % (program.name, options))
        assert "--version" in out and "%s(8)" % program.name in out
    # No log, the terminal neither changed nor written, the firewall as it was.
    assert sb.listdir("/data/video") == []
    assert sb.tty_attrs() == sb.initial_tty_attrs
    assert sb.read(0.1) == b""
    default_firewall(sb)


@pytest.mark.parametrize("args, wired", [(["-w"], True), (["-lw", "3"], True),
                                         (["-l", "-w"], False), ([], False)])
def test_wired_mode_record(make_sandbox, program, args, wired):
    sb = start(make_sandbox, program, args)
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    texts = sb.log_texts()
    before_loop = texts[:texts.index("LOOP,1")]
    # One record, just before the loop, only in wired mode; nothing else changes.
    assert [t for t in before_loop if t.startswith("WIRE")] == (["WIRE,0"] if wired else [])
    assert before_loop[-1].startswith("WIRE" if wired else ("BLCK", "DFMW"))


def test_no_version_file(make_sandbox, program):
    sb = start(make_sandbox, program, version=None)
    assert records_before_loop(sb) == [boot(program)]


# (command line, log file, number in BOOT)
COMMAND_LINES = [
    ([], "P0.txt", 0),
    (["-l", "7"], "P2.txt", 7),
    (["-l", "0x10"], "P1.txt", 16),
    (["-l", "010"], "P3.txt", 8),             # octal
    (["-l", "-3"], "P-3.txt", -3),            # the remainder keeps the sign
    (["-l", "-7"], "P-2.txt", -7),
    (["-l", "abc"], "P0.txt", 0),
    (["-lw", "12"], "P2.txt", 12),
    (["-ll", "1", "4"], "P4.txt", 4),         # each l takes the next word
    (["-l", "7", "-l", "3"], "P3.txt", 3),
    (["-l"], "P0.txt", 0),                    # nothing left to take
    (["-l", "-w"], "P0.txt", 0),              # -w is taken as the number
    (["-l", "4294967303"], "P2.txt", 7),      # beyond 32 bits: the low 32 bits count
]


@pytest.mark.parametrize("args, log_file, number", COMMAND_LINES)
def test_log_file_and_number(make_sandbox, program, args, log_file, number):
    sb = start(make_sandbox, program, args)
    path = "/data/video/" + log_file
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT, path=path)
    assert sb.listdir("/data/video") == [log_file]
    assert sb.log_texts(path)[:2] == [boot(program, number), "DFMW,1.7.3"]


# (command line, log file, number in BOOT, the reason given)
REFUSED_WORDS = [
    # A start-up script whose run number came out empty: -l takes -b, and 30 is left.
    (["-l", "-b", "30"], "P0.txt", 0, "stray word '30': -l took '-b' as its value"),
    (["x", "-l", "6"], "P1.txt", 6, "stray word 'x': neither an option nor an option's value"),
    (["-l5", "9"], "P4.txt", 9, "'-l5': the value of -l is the next word, not glued to it"),
    (["-w", "--bridge", "/dev/ttyS1"], "P0.txt", 0, "no such option '--bridge' (see --help)"),
]


@pytest.mark.parametrize("args, log_file, number, reason", REFUSED_WORDS)
def test_a_stray_word_refuses_the_start(make_sandbox, program, args, log_file, number, reason):
    sb = start(make_sandbox, program, args)
    assert sb.wait(START_TIMEOUT) == 255
    # Like a bad limit value: refused before the terminal or the firewall, no EXIT.
    assert sb.log_texts("/data/video/" + log_file) == [boot(program, number), 'STOP,OPTION,"%s"' % reason]
    assert "%s: not started: %s\n" % (program.name, reason) in sb.output().decode()
    assert sb.tty_attrs() == sb.initial_tty_attrs
    default_firewall(sb)
    # The check of the same words says the same, and writes no log.
    check = start(make_sandbox, program, ["--check-options"] + args)
    assert check.wait(START_TIMEOUT) == 255
    assert check.output().decode() == "%s: options refused: %s\n" % (program.name, reason)
    assert check.listdir("/data/video") == []


def test_terminal_in_line_mode(make_sandbox, program):
    sb = start(make_sandbox, program)
    records_before_loop(sb)
    before, now = sb.initial_tty_attrs, sb.tty_attrs()
    assert now.iflag == termios.IGNBRK | termios.IGNPAR | termios.ISTRIP == 0x25
    assert now.lflag == termios.ICANON
    # Output flags, control flags, speeds and control characters stay.
    assert (now.oflag, now.cflag, now.ispeed, now.ospeed, now.cc) == \
        (before.oflag, before.cflag, before.ispeed, before.ospeed, before.cc)
