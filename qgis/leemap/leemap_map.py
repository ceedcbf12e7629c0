"""leemap-map as a child process: found on the PATH or at the path of the settings, started with an
argument list (never through a shell), its percentages forwarded to the algorithm's feedback, stopped
when the user cancels or the process that started it ends, and its own message raised when it fails.

The feedback is anything with the isCanceled, setProgress, pushCommandInfo, pushConsoleInfo and
pushWarning of a Processing feedback: this module needs no QGIS.
"""

import errno
import functools
import os
import queue
import re
import shlex
import shutil
import signal
import subprocess
import threading

PROGRAM = 'leemap-map'

# How long a stopped run has, after SIGTERM, to remove its temporary files before it is killed.
STOP_GRACE_SECONDS = 10.0

# How often the feedback is asked whether the user has cancelled while the tool says nothing.
POLL_SECONDS = 0.1

_PERCENT = re.compile(r'(\d{1,3})%')
_NOTE = PROGRAM + ': note: '
_WARNING = PROGRAM + ': warning: '


class LeemapMapError(Exception):
    """A run that wrote no output; the message says why, in the tool's own words where it said any."""


def find_program(configured=''):
    """The leemap-map to run: `configured` (the program, or its folder) when given, else the PATH's."""
    if configured:
        path = os.path.join(configured, PROGRAM) if os.path.isdir(configured) else configured
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise LeemapMapError(
                '{} (the {} of the LEEMAP provider\'s settings) is not a program this user may run'.format(
                    path, PROGRAM))
        return path
    found = shutil.which(PROGRAM)
    if found is None:
        raise LeemapMapError(
            '{0} is not on the PATH: install LEEMAP, or give the path of {0} in Settings > Options > '
            'Processing > Providers > LEEMAP'.format(PROGRAM))
    return found


def degrees_text(value):
    """A number of degrees as leemap-map reads it: 6 for 6.0, else the shortest text of the value."""
    value = float(value)
    return str(int(value)) if value.is_integer() else repr(value)


def run(program, arguments, feedback):
    """Runs `program --progress ARGUMENTS` to its end; raises LeemapMapError unless it succeeded.

    A cancel stops the tool with SIGTERM, on which it removes its temporary files and ends before
    its output is moved into place; a tool that has not ended after STOP_GRACE_SECONDS is killed.
    The tool is told to stop in the same way when the process that started it ends, whatever ends
    it (QGIS closed, qgis_process terminated or killed), so that it never runs on orphaned.
    """
    command = [program, '--progress', *arguments]
    if feedback.isCanceled():
        raise LeemapMapError('Cancelled before {} started: nothing was written'.format(PROGRAM))
    feedback.pushCommandInfo(shlex.join(command))
    if not os.access(program, os.X_OK) or os.path.isdir(program):
        problem = errno.ENOENT if not os.path.lexists(program) else errno.EACCES
        raise LeemapMapError('{} could not be started: {}'.format(program, os.strerror(problem)))
    try:
        child = subprocess.Popen(_stopping_with_this_process(command), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except OSError as error:
        raise LeemapMapError('{} could not be started: {}'.format(program, error.strerror)) from error

    lines = queue.Queue()
    reader = threading.Thread(target=_read_lines, args=(child.stderr, lines), daemon=True)
    reader.start()
    messages = []
    stop = None
    while True:
        if stop is None and feedback.isCanceled():
            stop = _stop(child)
        try:
            line = lines.get(timeout=POLL_SECONDS)
        except queue.Empty:
            continue
        if line is None:
            break
        _forward(line, feedback, messages)
    status = child.wait()
    reader.join()
    child.stderr.close()

    if status == 0:
        for line in messages:
            feedback.pushConsoleInfo(line)
        if stop is not None:
            feedback.pushConsoleInfo('{} had written its output before it could be stopped'.format(PROGRAM))
        return
    if stop == 'killed':
        raise LeemapMapError(
            'Cancelled: {} did not end within {:g} seconds of being asked to stop and was killed; its '
            'temporary files (.leemap-...) remain beside the output until the next run in that folder '
            'removes them'.format(PROGRAM, STOP_GRACE_SECONDS))
    if stop == 'stopped':
        raise LeemapMapError('Cancelled: {} was stopped and wrote no output'.format(PROGRAM))
    if messages:
        raise LeemapMapError('\n'.join(messages))
    if status < 0:
        raise LeemapMapError('{} was ended by {} and wrote no output'.format(PROGRAM, signal.Signals(-status).name))
    raise LeemapMapError('{} ended with exit status {} and wrote no output'.format(PROGRAM, status))


def _stopping_with_this_process(command):
    """The command started under setpriv --pdeathsig TERM where a setpriv that takes it is installed
    (util-linux): the kernel then sends the tool SIGTERM as soon as the thread that started it ends,
    even by SIGKILL, which no Python code would see."""
    setpriv = _setpriv_with_pdeathsig()
    return [setpriv, '--pdeathsig', 'TERM', '--', *command] if setpriv else command


@functools.lru_cache(maxsize=None)
def _setpriv_with_pdeathsig():
    """The path of setpriv, or None where it is missing or older than its --pdeathsig."""
    setpriv = shutil.which('setpriv')
    if setpriv is None:
        return None
    try:
        probe = subprocess.run([setpriv, '--pdeathsig', 'TERM', '--', setpriv, '--version'],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return setpriv if probe.returncode == 0 else None


def _read_lines(stream, lines):
    try:
        for raw in stream:
            lines.put(raw.decode('utf-8', 'replace').rstrip('\r\n'))
    finally:
        lines.put(None)


def _forward(line, feedback, messages):
    """A percentage to the progress; notes and warnings to the log; anything else is the tool's
    message of a failure, kept for the error, which says it once (or for the log, should the run
    succeed after all)."""
    percent = _PERCENT.fullmatch(line)
    if percent:
        feedback.setProgress(min(int(percent.group(1)), 100))
    elif line.startswith(_WARNING):
        feedback.pushWarning(line)
    elif line.startswith(_NOTE):
        feedback.pushConsoleInfo(line)
    elif line:
        messages.append(line)


def _stop(child):
    """Asks the child to stop, and kills it when it has not ended within the grace period."""
    child.terminate()
    try:
        child.wait(STOP_GRACE_SECONDS)
        return 'stopped'
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return 'killed'
