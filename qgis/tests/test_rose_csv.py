"""The CSV file that a wind rose given as a table becomes. Needs no QGIS."""

import os
import unittest

import support
from leemap.rose_csv import RoseTableError, write_rose


class Null:
    """A null value as QGIS gives it."""

    def isNull(self):
        return True


class WriteRoseTest(unittest.TestCase):
    def write(self, rows):
        path = os.path.join(support.scratch_folder(self), 'rose.csv')
        count = write_rose(path, rows, 'dir', 'freq')
        with open(path, encoding='utf-8', newline='') as csv:
            return count, csv.read()

    def test_rows_in_their_order_behind_a_header(self):
        # The header takes the line that leemap-map may read as one, so that every row is a
        # direction: a first row that is not two numbers is refused, never skipped.
        rows = [(0, 12.5), (22.5, 3), ('  NNE ', '7'), (270.0, 1e-05), (Null(), None), ('x', 1)]
        self.assertEqual(self.write(rows), (6, 'direction,weight\n0,12.5\n22.5,3\nNNE,7\n270,1e-05\n,\nx,1\n'))

    def test_no_rows(self):
        self.assertEqual(self.write([]), (0, 'direction,weight\n'))

    def test_a_value_that_would_change_the_lines_is_refused(self):
        for value in ('22,5', '1\n90,3', '1\r2', '"5"'):
            with self.subTest(value=value):
                with self.assertRaises(RoseTableError) as raised:
                    self.write([(0, 1), (90, value)])
                self.assertEqual(str(raised.exception),
                                 'row 2 of the wind rose: the field freq holds {!r}, which is not one number'.format(
                                     value.strip()))


if __name__ == '__main__':
    unittest.main()
