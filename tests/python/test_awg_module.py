"""The AWG module from Python against the simulated server: uploads with
checksum, revision and length checks, channel groups, the enable node and
compiles (these last wait for the sequencer compiler)."""
import binascii
import io

import pytest
from elftools.elf.elffile import ELFFile

from awg_elf import make_elf
from conftest import SimServer, wait_until

WAIT_S = 20.0


@pytest.fixture
def awg_server():
    s = SimServer("--device", "VarnLI:dev2345", "--device", "Corvan8:dev8001", "--awg-progress-reads", "3")
    yield s
    s.stop()


@pytest.fixture
def awg(core, awg_server, tmp_path):
    daq = core.qxDAQServer("127.0.0.1", awg_server.port, 6)
    module = daq.awgModule()
    module.set("directory", str(tmp_path))
    module.execute()
    yield daq, module, tmp_path
    module.clear()
    del daq


def status_lines(module):
    return module.getString("compiler/statusstring").split("\n")


def upload(module, directory, device, cores, image, name="prog.elf"):
    for core in cores:
        (directory / "awg" / "elf" / f"{device}_{core}_{name}").write_bytes(image)
    module.set("device", device)
    module.set("elf/file", name)
    module.set("elf/upload", 1)
    wait_until(lambda: module.getInt("elf/status") in (0, 1) and module.getInt("elf/upload") == 0, WAIT_S,
               what="the upload to end")


def test_image_is_an_elf_for_an_independent_reader():
    elf = ELFFile(io.BytesIO(make_elf(65000)))
    assert [s.name for s in elf.iter_sections()][1:] == [".text", ".version_bin", ".shstrtab"]
    assert elf.get_section_by_name(".version_bin").data()[8:12] == (65000).to_bytes(4, "little")


def test_default_tree_lies_below_the_home_stand_in(core, awg_server, stand_in_home, tmp_path, monkeypatch):
    # HOME pointing elsewhere changes nothing: the home is the account's.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.setenv("HOME", str(elsewhere))
    daq = core.qxDAQServer("127.0.0.1", awg_server.port, 6)
    module = daq.awgModule()
    try:
        default = stand_in_home / "Documents" / "Qorvex" / "Tessra" / "WebServer"
        assert module.getString("directory") == str(default)
        for sub in ("src", "waves/.cache", "elf"):
            assert (default / "awg" / sub).is_dir(), sub
        assert list(elsewhere.iterdir()) == []
    finally:
        module.clear()
        del daq


# The larger image spans several of the upload's 512 KiB read pieces.
@pytest.mark.parametrize("words", [1000, 300_001], ids=["words_1000", "words_300001"])
def test_upload_reports_the_images_checksum(awg, words):
    _, module, directory = awg
    image = make_elf(0, text_words=tuple(range(words)))
    upload(module, directory, "dev2345", [0], image)
    assert module.getInt("elf/status") == 0, module.getString("compiler/statusstring")
    assert module.getInt("elf/checksum") == binascii.crc_hqx(image, 0xFFFF)
    assert module.getDouble("progress") == pytest.approx(1.0)
    assert status_lines(module)[-2:] == ["Uploading ELF file to device dev2345", "File successfully uploaded"]


def test_a_missing_image_is_reported_as_missing_with_the_name_looked_for(awg):
    _, module, directory = awg
    image = make_elf(0)
    upload(module, directory, "dev2345", [0], image)
    assert module.getInt("elf/checksum") == binascii.crc_hqx(image, 0xFFFF)
    # Given as it stands in the folder: the upload looks for it under the
    # device and core prefix, and says so.
    (directory / "awg" / "elf" / "mine.elf").write_bytes(image)
    module.set("device", "dev2345")
    module.set("elf/file", "mine.elf")
    module.set("elf/upload", 1)
    wait_until(lambda: module.getInt("elf/status") == 1 and module.getInt("elf/upload") == 0, WAIT_S,
               what="the upload to fail")
    looked_for = directory / "awg" / "elf" / "dev2345_0_mine.elf"
    assert status_lines(module)[-1] == (
        f"Elf upload failed. ELF file {looked_for} does not exist. The upload reads elf/file mine.elf under the "
        "name prefixed with the device and core (dev2345_0_mine.elf), as the compiler writes its images.")
    # The checksum of the earlier upload does not stand for this one.
    assert module.getInt("elf/checksum") == 0


def test_corvan_pair_uploads_cores_two_and_three(awg):
    daq, module, directory = awg
    daq.setInt("/dev8001/system/awg/channelgrouping", 1)
    module.set("index", 1)
    upload(module, directory, "dev8001", [2, 3], make_elf(0))
    assert module.getInt("elf/status") == 0, module.getString("compiler/statusstring")
    lines = status_lines(module)
    assert lines.index("Uploading ELF file to device dev8001, core 2") < lines.index(
        "Uploading ELF file to device dev8001, core 3")
    assert module.getDouble("progress") == pytest.approx(1.0)
    assert daq.getInt("/dev8001/awgs/3/ready") == 1


@pytest.mark.parametrize("server_revision, uploads", [("64000", False), ("0", True)])
def test_revision_check(core, tmp_path, server_revision, uploads):
    server = SimServer("--device", "VarnLI:dev2345", "--awg-revision", server_revision)
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        module = daq.awgModule()
        module.set("directory", str(tmp_path))
        module.execute()
        upload(module, tmp_path, "dev2345", [0], make_elf(65000))
        assert module.getInt("elf/status") == (0 if uploads else 1)
        assert daq.getInt("/dev2345/awgs/0/ready") == (1 if uploads else 0)
        if not uploads:
            refusal = [line for line in status_lines(module) if line.startswith("Cannot upload ELF file ")]
            assert refusal and refusal[0].endswith(
                "compiled for min. bitstream revision 65000 to device with bitstream revision 64000")
        module.clear()
    finally:
        server.stop()


def test_length_of_four_k_plus_two_is_refused(awg):
    _, module, directory = awg
    upload(module, directory, "dev2345", [0], make_elf(0, extra=b"\0\0"))
    assert module.getInt("elf/status") == 1
    assert status_lines(module)[-1] == "Elf upload failed. File length does not match data type border."


def test_enable_is_mirrored_both_ways(awg):
    daq, module, _ = awg
    module.set("device", "dev2345")
    module.set("awg/enable", 1)
    wait_until(lambda: daq.getInt("/dev2345/awgs/0/enable") == 1, WAIT_S, what="the device's core to be enabled")
    daq.syncSetInt("/dev2345/awgs/0/enable", 0)
    wait_until(lambda: module.getInt("awg/enable") == 0, WAIT_S, what="the module to follow the device")



def test_compile_string_then_file(awg):
    _, module, directory = awg
    module.set("device", "dev2345")
    module.set("compiler/upload", 0)
    module.set("compiler/sourcestring", "var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n")
    wait_until(lambda: module.getInt("compiler/status") != -1, WAIT_S, what="the compile to end")
    assert module.getInt("compiler/status") == 0, module.getString("compiler/statusstring")
    assert status_lines(module) == ["Compilation started", "Detected 1 devices with a total of 1 AWG cores.",
                                    "Compiling source string", "Compilation successful"]
    assert (directory / "awg" / "elf" / "dev2345_0_awg_default.elf").exists()
    (directory / "awg" / "src" / "blink.cadl").write_text("var c;\n")
    module.set("elf/file", "")
    module.set("compiler/sourcefile", "blink.cadl")
    module.set("compiler/start", 1)
    # The module takes requests in its own thread: until it has, start and
    # status still read as the last compile left them. The name it gives the
    # ELF shows that it took this one.
    wait_until(lambda: module.getString("elf/file") == "blink.elf" and module.getInt("compiler/start") == 0
               and module.getInt("compiler/status") != -1, WAIT_S, what="the file's compile to end")
    assert module.getInt("compiler/status") == 0, module.getString("compiler/statusstring")
    assert (directory / "awg" / "elf" / "dev2345_0_blink.elf").exists()


@pytest.mark.parametrize("source, status", [(b'wait(1);\ninfo("\xff\xc3");\n', 2),
                                            (b'wait(1);\nwait(1) "\xed\xa0\x80";\n', 1)], ids=["info", "syntax_error"])
def test_status_of_a_source_that_is_no_utf8_reads_with_the_bytes_replaced(awg, source, status):
    _, module, directory = awg
    module.set("device", "dev2345")
    module.set("compiler/upload", 0)
    (directory / "awg" / "src" / "bytes.cadl").write_bytes(source)
    module.set("compiler/sourcefile", "bytes.cadl")
    module.set("compiler/start", 1)
    # The status text shows that the module's thread took the request.
    wait_until(lambda: "Compilation started" in module.getString("compiler/statusstring")
               and module.getInt("compiler/start") == 0 and module.getInt("compiler/status") != -1, WAIT_S,
               what="the started compile to end")
    assert module.getInt("compiler/status") == status
    # Python's own decoder: one U+FFFD per maximal ill-formed part.
    bad = source.split(b"\n")[1].split(b'"')[1]
    assert ("Info (line: 2): " if status == 2 else "(line: 2): ") in module.getString("compiler/statusstring")
    assert bad.decode("utf-8", "replace") in module.getString("compiler/statusstring")


def test_compile_then_upload(awg):
    _, module, directory = awg
    module.set("device", "dev2345")
    module.set("compiler/sourcestring", "var a;\nconst b;\n")
    wait_until(lambda: module.getInt("compiler/status") == 1 or
               (module.getInt("elf/status") in (0, 1) and module.getString("compiler/sourcestring") == ""), WAIT_S,
               what="the compile and upload to end")
    assert module.getInt("elf/status") == 0, module.getString("compiler/statusstring")
    image = (directory / "awg" / "elf" / "dev2345_0_awg_default.elf").read_bytes()
    assert module.getInt("elf/checksum") == binascii.crc_hqx(image, 0xFFFF)
    assert status_lines(module)[-1] == "File successfully uploaded"
