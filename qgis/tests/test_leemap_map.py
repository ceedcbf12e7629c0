"""The child process of every algorithm, against stand-ins of leemap-map: what reaches the feedback,
the message of a failure, a cancel that stops the tool (and kills one that will not stop), and how
the tool is found. Needs no QGIS."""

import os
import signal
import stat
import subprocess
import sys
import textwrap
import time
import unittest
from unittest import mock

import support
from leemap import leemap_map
from leemap.leemap_map import LeemapMapError


class Feedback:
    """What the runner gives a Processing feedback, recorded; `cancel_at` cancels when that
    percentage is reached."""

    def __init__(self, cancel_at=None, cancelled=False):
        self.cancel_at = cancel_at
        self.cancelled = cancelled
        self.progress = []
        self.log = []

    def isCanceled(self):
        return self.cancelled

    def setProgress(self, percent):
        self.progress.append(percent)
        if self.cancel_at is not None and percent >= self.cancel_at:
            self.cancelled = True

    def pushCommandInfo(self, text):
        self.log.append(('command', text))

    def pushConsoleInfo(self, text):
        self.log.append(('console', text))

    def pushWarning(self, text):
        self.log.append(('warning', text))


# How long a stand-in waits to be stopped: a stop takes at most the grace period. One that is not
# stopped by then says so and fails, so that a test whose stop never comes fails within seconds of
# its bound instead of waiting out its time-out.
STOP_BOUND_SECONDS = leemap_map.STOP_GRACE_SECONDS + 5

STAND_IN_OUTLIVED = 'the stand-in was not stopped'


def stand_in(test, body):
    """An executable stand-in of leemap-map in a scratch folder: a Python script with `body`, which
    sees its arguments as `arguments`, writes to standard error with `say`, and waits to be stopped
    with `wait_to_be_stopped(seconds)`."""
    folder = support.scratch_folder(test)
    path = os.path.join(folder, 'leemap-map')
    with open(path, 'w', encoding='utf-8') as script:
        script.write('#!{}\n'.format(sys.executable))
        script.write('import os, signal, sys, time\narguments = sys.argv[1:]\n')
        script.write('def say(text):\n    sys.stderr.write(text + "\\n")\n    sys.stderr.flush()\n')
        script.write('def wait_to_be_stopped(seconds):\n    time.sleep(seconds)\n'
                     '    say("{} within %g seconds" % seconds)\n    sys.exit(99)\n'.format(STAND_IN_OUTLIVED))
        script.write(textwrap.dedent(body))
    os.chmod(path, stat.S_IRWXU)
    return path


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class RunTest(unittest.TestCase):
    def test_progress_notes_and_warnings_reach_the_feedback(self):
        program = stand_in(self, '''
            say("0%"); say("leemap-map: note: a note"); say("57%")
            say("leemap-map: warning: a warning"); say("100%")
        ''')
        feedback = Feedback()
        leemap_map.run(program, ['--wind=200', '--', 'a b.tif', 'out.tif'], feedback)
        self.assertEqual(feedback.progress, [0, 57, 100])
        self.assertEqual(feedback.log, [
            ('command', "{} --progress --wind=200 -- 'a b.tif' out.tif".format(program)),
            ('console', 'leemap-map: note: a note'),
            ('warning', 'leemap-map: warning: a warning')])

    def test_the_arguments_reach_the_tool_as_they_are(self):
        # No shell between: blanks, quotes and shell characters stay inside their argument.
        record = os.path.join(support.scratch_folder(self), 'arguments')
        program = stand_in(self, '''
            open({!r}, "w").write("\\n".join(arguments))
        '''.format(record))
        arguments = ['--wind=N', '--', "it's $HOME; `x`.tif", 'out put.tif']
        leemap_map.run(program, arguments, Feedback())
        with open(record, encoding='utf-8') as recorded:
            self.assertEqual(recorded.read().split('\n'), ['--progress', *arguments])

    def test_failures(self):
        cases = [
            ('the tool\'s message, exactly',
             'say("12%"); say("leemap-map: dem.tif: it has 2 bands, an elevation raster has one"); sys.exit(3)',
             'leemap-map: dem.tif: it has 2 bands, an elevation raster has one'),
            ('every line of it, notes and warnings left out',
             'say("leemap-map: warning: w"); say("first line"); say("second line"); sys.exit(4)',
             'first line\nsecond line'),
            ('a silent failure by its status', 'sys.exit(3)',
             'leemap-map ended with exit status 3 and wrote no output'),
            ('an end by a signal', 'os.kill(os.getpid(), signal.SIGKILL)',
             'leemap-map was ended by SIGKILL and wrote no output'),
        ]
        for name, body, message in cases:
            with self.subTest(name):
                feedback = Feedback()
                with self.assertRaises(LeemapMapError) as raised:
                    leemap_map.run(stand_in(self, body), [], feedback)
                self.assertEqual(str(raised.exception), message)
                # Said once, by the error: not in the log besides.
                self.assertEqual([text for kind, text in feedback.log if kind == 'console'], [])

    def test_other_lines_of_a_run_that_succeeds_reach_the_log(self):
        feedback = Feedback()
        leemap_map.run(stand_in(self, 'say("something else"); say("100%")'), [], feedback)
        self.assertEqual(feedback.log[1:], [('console', 'something else')])

    def test_a_program_that_cannot_start(self):
        folder = support.scratch_folder(self)
        with self.assertRaisesRegex(LeemapMapError, 'could not be started'):
            leemap_map.run(os.path.join(folder, 'missing'), [], Feedback())

    def test_cancelled_before_the_start_starts_nothing(self):
        record = os.path.join(support.scratch_folder(self), 'started')
        program = stand_in(self, 'open({!r}, "w")'.format(record))
        with self.assertRaisesRegex(LeemapMapError, '^Cancelled before leemap-map started'):
            leemap_map.run(program, [], Feedback(cancelled=True))
        self.assertFalse(os.path.exists(record))


class StopTest(unittest.TestCase):
    """A cancel while the tool runs: SIGTERM, then SIGKILL after the grace period. The stand-in
    writes its pid, then a percentage, then waits to be stopped."""

    def run_cancelled(self, body, bound=STOP_BOUND_SECONDS):
        pid_file = os.path.join(support.scratch_folder(self), 'pid')
        program = stand_in(self, '''
            open({!r}, "w").write(str(os.getpid()))
            {}
            say("1%")
            wait_to_be_stopped({})
        '''.format(pid_file, body, bound))
        started = time.monotonic()
        with self.assertRaises(LeemapMapError) as raised:
            leemap_map.run(program, [], Feedback(cancel_at=1))
        with open(pid_file, encoding='utf-8') as pid:
            self.assertFalse(process_exists(int(pid.read())), 'the tool still runs')
        return str(raised.exception), time.monotonic() - started

    def test_a_cancel_stops_the_tool(self):
        message, seconds = self.run_cancelled('')
        self.assertEqual(message, 'Cancelled: leemap-map was stopped and wrote no output')
        self.assertLess(seconds, leemap_map.STOP_GRACE_SECONDS)

    def test_a_tool_that_ignores_the_stop_is_killed_after_the_grace_period(self):
        with mock.patch.object(leemap_map, 'STOP_GRACE_SECONDS', 0.5):
            message, seconds = self.run_cancelled('signal.signal(signal.SIGTERM, signal.SIG_IGN)', bound=5)
        self.assertEqual(message, 'Cancelled: leemap-map did not end within 0.5 seconds of being asked to stop '
                                  'and was killed; its temporary files (.leemap-...) remain beside the output '
                                  'until the next run in that folder removes them')
        self.assertGreaterEqual(seconds, 0.5)

    def test_a_tool_that_ends_well_when_asked_to_stop_has_written_its_output(self):
        # As a run that had moved its output into place when the stop came.
        program = stand_in(self, '''
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
            say("100%")
            wait_to_be_stopped({})
        '''.format(STOP_BOUND_SECONDS))
        feedback = Feedback(cancel_at=100)
        leemap_map.run(program, [], feedback)
        self.assertIn(('console', 'leemap-map had written its output before it could be stopped'), feedback.log)


class OrphanTest(unittest.TestCase):
    """The process that runs the algorithm ends while the tool runs: the tool is told to stop
    (SIGTERM) and does, whatever ended that process."""

    def test_the_tool_stops_when_the_process_that_started_it_ends(self):
        for signal_name in ('SIGTERM', 'SIGKILL'):
            with self.subTest(signal_name):
                folder = support.scratch_folder(self)
                pid_file, stopped = os.path.join(folder, 'pid'), os.path.join(folder, 'stopped')
                program = stand_in(self, '''
                    def stop(*_):
                        open({!r}, "w").close()
                        sys.exit(143)
                    signal.signal(signal.SIGTERM, stop)
                    open({!r}, "w").write(str(os.getpid()))
                    say("1%")
                    wait_to_be_stopped({})
                '''.format(stopped, pid_file, STOP_BOUND_SECONDS))
                # The algorithm's process: the runner with a feedback that never cancels.
                algorithm = subprocess.Popen([sys.executable, '-c', textwrap.dedent('''
                    import sys
                    sys.path.insert(0, {!r})
                    from leemap import leemap_map
                    class Feedback:
                        def isCanceled(self): return False
                        def __getattr__(self, name): return lambda *arguments: None
                    leemap_map.run({!r}, [], Feedback())
                '''.format(support.PLUGINS_DIR, program))])
                self.addCleanup(algorithm.kill)
                wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0)
                with open(pid_file, encoding='utf-8') as pid:
                    tool = int(pid.read())
                algorithm.send_signal(getattr(signal, signal_name))
                algorithm.wait(30)
                wait_until(lambda: not process_exists(tool) or zombie(tool))
                self.assertTrue(os.path.exists(stopped), 'the tool was not told to stop')


def wait_until(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError('waited {} seconds in vain'.format(seconds))
        time.sleep(0.02)


def zombie(pid):
    """Whether the process has ended and waits only for its parent to collect it."""
    try:
        with open('/proc/{}/stat'.format(pid), encoding='utf-8') as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except OSError:
        return False


class FindProgramTest(unittest.TestCase):
    def test_configured_program_or_folder(self):
        program = stand_in(self, '')
        self.assertEqual(leemap_map.find_program(program), program)
        self.assertEqual(leemap_map.find_program(os.path.dirname(program)), program)

    def test_configured_path_that_is_no_program(self):
        folder = support.scratch_folder(self)
        text = os.path.join(folder, 'leemap-map')
        with open(text, 'w', encoding='utf-8'):
            pass
        for configured in (text, os.path.join(folder, 'missing')):
            with self.subTest(configured):
                with self.assertRaisesRegex(LeemapMapError, 'is not a program this user may run'):
                    leemap_map.find_program(configured)

    def test_the_path(self):
        program = stand_in(self, '')
        with mock.patch.dict(os.environ, {'PATH': os.path.dirname(program)}):
            self.assertEqual(leemap_map.find_program(''), program)
        with mock.patch.dict(os.environ, {'PATH': support.scratch_folder(self)}):
            with self.assertRaisesRegex(LeemapMapError, 'leemap-map is not on the PATH'):
                leemap_map.find_program('')


class DegreesTextTest(unittest.TestCase):
    def test_texts(self):
        # A whole number without its point (the metadata of the map says LEEMAP_ANGLE=6), any other
        # number by the shortest text that gives the same double.
        for value, text in ((6.0, '6'), (0.0, '0'), (89, '89'), (22.5, '22.5'), (0.1, '0.1'),
                            (12.345678901234567, '12.345678901234567'), (1e-05, '1e-05')):
            with self.subTest(value=value):
                self.assertEqual(leemap_map.degrees_text(value), text)


if __name__ == '__main__':
    unittest.main()
