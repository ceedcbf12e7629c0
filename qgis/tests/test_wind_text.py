"""The check of the wind fields before a run, against leemap-map's own reading of the same texts:
what the check refuses, leemap-map refuses too, and what it takes, leemap-map takes. Needs no QGIS,
and leemap-map for the comparison."""

import os
import unittest

import support
from leemap.wind_text import direction_problem, directions_problem

# (text, the check's reason or None); each a direction for leemap:exposure.
DIRECTIONS = [
    ('200', None), ('0', None), ('360', None), ('22.5', None), ('2.25e2', None), ('+90', None), ('.5', None),
    ('5.', None), ('.', None), (' 45', None), ('1E$2', None), ('SSW', None), ('ssw', None), ('North', None),
    ('-0', None), ('360.0000000001', None), ('-1e-40', None),
    ('', 'The wind direction is empty'),
    ('abc', 'The wind direction abc is not a number of degrees or a compass name (N, NNE, NE, ... NNW)'),
    ('45 ', 'The wind direction 45  is not a number'),
    ('S W', 'The wind direction S W is not a number'),
    ('45deg', 'The wind direction 45deg is not a number'),
    ('1e64', 'The wind direction 1e64 is not a number'),
    ('inf', 'The wind direction inf is not a number'),
    ('0x10', 'The wind direction 0x10 is not a number'),
    ('400', 'The wind direction 400 is out of range: 0 to 360 degrees'),
    ('360.001', 'The wind direction 360.001 is out of range'),
    ('-1', 'The wind direction -1 is out of range'),
]

# (text, the check's reason or None); each the directions of leemap:directions.
LISTS = [
    ('0:360:22.5', None), ('0,45,SW', None), ('N:S:10', None), ('0:90:30,180', None), ('0:360:0.5e1', None),
    ('0:360', 'The range 0:360 is not START:END:STEP'),
    ('0:360:10:5', 'The range 0:360:10:5 is not START:END:STEP'),
    ('0:360:0', 'The step 0 of the range 0:360:0 is not a number above 0'),
    ('0:360:-5', 'The step -5 of the range 0:360:-5 is not a number above 0'),
    ('90:0:10', 'The end of the range 90:0:10 is not beyond its start'),
    ('90:90:10', 'The end of the range 90:90:10 is not beyond its start'),
    ('0:400:10', 'The end 400 of the range 0:400:10 is out of range: 0 to 360 degrees'),
    (':90:10', 'The start of the range :90:10 is empty'),
    ('0,,90', 'The wind directions 0,,90 hold an empty direction between commas'),
    ('0,x', 'The wind direction x is not a number'),
]


class WindTextTest(unittest.TestCase):
    def test_reasons(self):
        for check, cases in ((direction_problem, DIRECTIONS), (directions_problem, LISTS)):
            for text, reason in cases:
                with self.subTest(text=text):
                    problem = check(text)
                    if reason is None:
                        self.assertIsNone(problem)
                    else:
                        self.assertIsNotNone(problem)
                        self.assertTrue(problem.startswith(reason), problem)

    def test_leemap_map_agrees(self):
        support.require_leemap_map()
        folder = support.scratch_folder(self)
        dem = os.path.join(folder, 'dem.tif')
        support.write_raster(dem, [[3, 1, 4], [1, 5, 9], [2, 6, 5]])
        for text, reason in DIRECTIONS + LISTS:
            with self.subTest(text=text):
                run = support.run_leemap_map('--overwrite', '--wind=' + text, '--angle=6', dem,
                                             os.path.join(folder, 'out.tif'))
                self.assertEqual(run.returncode, 1 if reason else 0, run.stderr)


if __name__ == '__main__':
    unittest.main()
