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
REFUSED = [
    (b"1.6.9\n", "1.6.9"),
    (b"1", "1"),
    (b"1,7", "1,7"),
    (b"1.", "1."),
    (b"0.9", "0.9"),
    (b"v1.7.3", "v1.7.3"),
    (b"", ""),
    (b"\n1.7.3\n", ""),
    (b"0000000000000001.7\n", "000000000000000"),  # the 1.7 lies past the 15 bytes
]


@pytest.mark.parametrize("version, logged", ACCEPTED)
def test_version_accepted(make_sandbox, program, version, logged):
    sb = start(make_sandbox, program, version=version)
    assert records_before_loop(sb) == [boot(program), "DFMW," + logged]


@pytest.mark.parametrize("version, logged", REFUSED)
def test_version_refused(make_sandbox, program, version, logged):
    sb = start(make_sandbox, program, version=version)
    assert sb.wait(START_TIMEOUT) == 255
    # Refused before the exit handler is armed: no EXIT record, and the
    # terminal and the firewall were never touched.
    assert sb.log_texts() == [boot(program), "DFMW," + logged]
    assert sb.tty_attrs() == sb.initial_tty_attrs
    assert sb.read(0.1) == b""
    default_firewall(sb)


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
    (["-l5", "9"], "P4.txt", 9),              # a glued 5 is an ignored letter
    (["x", "-l", "6"], "P1.txt", 6),          # a word without '-' is ignored
    (["-l"], "P0.txt", 0),                    # nothing left to take
    (["-l", "-w"], "P0.txt", 0),              # -w is taken as the number
]


@pytest.mark.parametrize("args, log_file, number", COMMAND_LINES)
def test_log_file_and_number(make_sandbox, program, args, log_file, number):
    sb = start(make_sandbox, program, args)
    path = "/data/video/" + log_file
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT, path=path)
    assert sb.listdir("/data/video") == [log_file]
    assert sb.log_texts(path)[:2] == [boot(program, number), "DFMW,1.7.3"]


def test_terminal_in_line_mode(make_sandbox, program):
    sb = start(make_sandbox, program)
    records_before_loop(sb)
    before, now = sb.initial_tty_attrs, sb.tty_attrs()
    assert now.iflag == termios.IGNBRK | termios.IGNPAR | termios.ISTRIP == 0x25
    assert now.lflag == termios.ICANON
    # Output flags, control flags, speeds and control characters stay.
    assert (now.oflag, now.cflag, now.ispeed, now.ospeed, now.cc) == \
        (before.oflag, before.cflag, before.ispeed, before.ospeed, before.cc)
