"""How the tests start programs when the interpreter runs with a sanitizer
runtime preloaded (scripts/sanitize names it in QORVEX_SANITIZER_PRELOAD).

Without a fork: the tests' gRPC collector (Python's grpc module, built
without the sanitizer) leaves fork handlers behind that start threads in
every forked child, and the thread sanitizer ends such a child before it
reaches exec (exit 66, or a hang in the runtime). posix_spawn runs no fork
handlers, so programs are spawned with it wherever subprocess allows:
descriptors are closed on exec instead of by close_fds, and a working
directory goes through env -C.

Without the runtime for programs we did not build: only a Python
interpreter (our scripts load the extension) and the programs of this
repository's build keep the preload; a shell never does. The tests' Python
children that import conftest spawn the same way."""
import os
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PRELOAD_VARIABLE = "QORVEX_SANITIZER_PRELOAD"


def _is_python(word):
    return os.path.basename(word).startswith("python") or word == sys.executable


def _resolved(program, env):
    if os.sep in program:
        return program
    return shutil.which(program, path=env.get("PATH", os.defpath)) or program


def ours(argv, env):
    """Whether the program `argv` starts (or one it runs, such as the
    interpreter under unshare) is a Python interpreter or built here."""
    words = [os.fsdecode(w) for w in argv]
    if any(_is_python(w) for w in words):
        return True
    return os.path.realpath(_resolved(words[0], env)).startswith(REPO + os.sep)


def without_runtime(env, runtime):
    """`env` with the sanitizer's libraries taken out of LD_PRELOAD."""
    env = dict(env)
    kept = [p for p in env.get("LD_PRELOAD", "").split(":") if p and p not in runtime.split(":")]
    if kept:
        env["LD_PRELOAD"] = ":".join(kept)
    else:
        env.pop("LD_PRELOAD", None)
    return env


def _close_on_exec_all():
    """Marks every open descriptor close-on-exec, as close_fds would close
    them in the child (the pipes subprocess makes are dup2'd past this)."""
    for name in os.listdir("/proc/self/fd"):
        fd = int(name)
        if fd > 2:
            try:
                os.set_inheritable(fd, False)
            except OSError:
                pass  # closed meanwhile, or the listing's own descriptor


def install(runtime):
    original = subprocess.Popen.__init__

    def init(self, args, *rest, **kw):
        argv = [args] if isinstance(args, (str, bytes, os.PathLike)) else list(args)
        env = os.environ if kw.get("env") is None else kw["env"]
        # A shell is not ours, whatever it runs.
        if kw.get("shell") or not ours(argv, env):
            kw["env"] = without_runtime(env, runtime)
            env = kw["env"]
        forking = rest or kw.get("shell") or kw.get("preexec_fn") or kw.get("pass_fds") or \
            kw.get("start_new_session") or kw.get("executable") or isinstance(args, (str, bytes, os.PathLike))
        if forking:  # left as subprocess does it
            return original(self, args, *rest, **kw)
        argv[0] = _resolved(os.fsdecode(argv[0]), env)
        cwd = kw.pop("cwd", None)
        if cwd is not None:
            argv = ["/usr/bin/env", "-C", os.fsdecode(cwd), *argv]
        _close_on_exec_all()
        kw["close_fds"] = False
        return original(self, argv, **kw)

    subprocess.Popen.__init__ = init
