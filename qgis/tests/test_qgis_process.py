"""The algorithms run headless by qgis_process on the shipped sample, each output the same in its
band values as leemap-map's for the same arguments; a failing run ends with the tool's message as the
algorithm's error; the zip installs a plugin that QGIS loads."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import support

# A rose of eight directions with uneven weights, in percent, as CSV lines.
ROSE_LINES = [(0, 12), (45, 8.5), (90, 20), (135, 5), (180, 14), (225, 10.25), (270, 22), (315, 8.25)]


def write_csv(path, header, rows):
    with open(path, 'w', encoding='utf-8') as csv:
        if header:
            csv.write(header + '\n')
        for row in rows:
            csv.write(','.join(str(value) for value in row) + '\n')
    return path


class AlgorithmRuns(unittest.TestCase):
    """Each case runs an algorithm through qgis_process and leemap-map with the same arguments into
    the same kind of file, and compares their bands."""

    @classmethod
    def setUpClass(cls):
        support.require_leemap_map()
        # The leemap-map of the provider's setting: the PATH may hold another one.
        cls.qgis = support.QgisProcess(cls, program=support.LEEMAP_MAP)
        cls.folder = support.scratch_folder(cls)
        cls.sample = support.sample_copy(cls)

    def assertSameMap(self, algorithm, parameters, arguments, name='out.tif', source=None):
        source = source or self.sample
        ours = os.path.join(self.folder, 'qgis-' + name)
        theirs = os.path.join(self.folder, 'tool-' + name)
        run = self.qgis.run(algorithm, [('INPUT', source), *parameters, ('OUTPUT', ours)])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        tool = support.run_leemap_map(*arguments, source, theirs)
        self.assertEqual(tool.returncode, 0, tool.stderr)
        self.assertEqual(support.band_values(ours), support.band_values(theirs))
        return run

    def assertFractionalAngle(self, algorithm, parameters, arguments):
        """The algorithm's map of the angle 6.5 is leemap-map's, which differs from its maps of 6 and
        7: an angle cut or rounded to whole degrees on its way to the tool fails."""
        name = algorithm.replace(':', '-') + '-6.5.tif'
        self.assertSameMap(algorithm, [*parameters, ('ANGLE', '6.5')], [*arguments, '--angle', '6.5'], name)
        ours = support.band_values(os.path.join(self.folder, 'qgis-' + name))
        for whole in ('6', '7'):
            path = os.path.join(self.folder, 'whole-{}-{}'.format(whole, name))
            tool = support.run_leemap_map(*arguments, '--angle', whole, self.sample, path)
            self.assertEqual(tool.returncode, 0, tool.stderr)
            self.assertNotEqual(support.band_values(path), ours, 'the map of {} degrees'.format(whole))


class ExposureTest(AlgorithmRuns):
    def test_exposure_maps(self):
        cases = [
            ('a wind in degrees', [('WIND', '200'), ('ANGLE', '6')], ['--wind', '200', '--angle', '6'], 'out.tif'),
            # The compass name and the fraction reach the tool as they were given.
            ('a compass name and a fractional angle', [('WIND', 'nnw'), ('ANGLE', '12.345678901234567')],
             ['--wind', 'NNW', '--angle', '12.345678901234567'], 'out.tif'),
            ('the default angle', [('WIND', '30')], ['--wind', '30', '--angle', '6'], 'out.tif'),
            ('the default wind and angle', [], ['--wind', 'SSW', '--angle', '6'], 'out.tif'),
            ('another format by the extension', [('WIND', '120'), ('ANGLE', '3')],
             ['--wind', '120', '--angle', '3', '-of', 'HFA'], 'out.img'),
        ]
        for name, parameters, arguments, output in cases:
            with self.subTest(name):
                self.assertSameMap('leemap:exposure', parameters, arguments, name.replace(' ', '-') + '-' + output)

    def test_a_fractional_angle(self):
        self.assertFractionalAngle('leemap:exposure', [('WIND', '200')], ['--wind', '200'])

    def test_cells_without_data(self):
        # The raster reaches leemap-map as QGIS opened it: its no-data value is the tool's to honour.
        rows = [[(x * 7 + y * 13) % 50 for x in range(40)] for y in range(30)]
        for y, x in ((3, 4), (3, 5), (10, 20), (29, 39), (15, 0)):
            rows[y][x] = -9999
        holes = os.path.join(self.folder, 'holes.tif')
        support.write_raster(holes, rows, no_data=-9999)
        self.assertSameMap('leemap:exposure', [('WIND', '135'), ('ANGLE', '4')], ['--wind', '135', '--angle', '4'],
                           'holes.tif', source=holes)

    def test_the_progress_and_the_command_reach_the_log(self):
        run = self.assertSameMap('leemap:exposure', [('WIND', '200'), ('ANGLE', '6')],
                                 ['--wind', '200', '--angle', '6'])
        self.assertIn('{} --progress --wind=200 --angle=6 -b 1 --overwrite --'.format(support.LEEMAP_MAP), run.stdout)
        self.assertIn('0...10...20...30...40...50...60...70...80...90...100 - done.', run.stdout)

    def test_a_band_of_several(self):
        # Band 2 holds the sample's elevations, bands 1 and 3 a plain that has no shelter.
        from osgeo import gdal
        gdal.UseExceptions()
        sample = gdal.Open(self.sample)
        path = os.path.join(self.folder, 'three bands.tif')
        bands = gdal.GetDriverByName('GTiff').Create(path, sample.RasterXSize, sample.RasterYSize, 3, gdal.GDT_Int16)
        bands.SetGeoTransform(sample.GetGeoTransform())
        bands.SetProjection(sample.GetProjection())
        bands.GetRasterBand(2).WriteRaster(0, 0, sample.RasterXSize, sample.RasterYSize,
                                           sample.GetRasterBand(1).ReadRaster(buf_type=gdal.GDT_Int16))
        bands = None
        self.assertSameMap('leemap:exposure', [('BAND', '2'), ('WIND', '200')],
                           ['-b', '2', '--wind', '200', '--angle', '6'], 'band2.tif', source=path)
        sample_map = os.path.join(self.folder, 'sample-map.tif')
        self.assertEqual(support.run_leemap_map('--wind', '200', '--angle', '6', self.sample, sample_map).returncode, 0)
        self.assertEqual(support.band_values(os.path.join(self.folder, 'qgis-band2.tif')),
                         support.band_values(sample_map))

    def test_the_wind_is_checked_before_the_run(self):
        cases = [
            ('leemap:exposure', 'WIND', '0,90', 'Exposure to wind takes one wind direction, not 0,90: "Exposure for '
             'several directions" (leemap:directions) takes lists and ranges'),
            ('leemap:directions', 'WINDS', '0:400:10', 'The end 400 of the range 0:400:10 is out of range'),
        ]
        for algorithm, name, wind, message in cases:
            with self.subTest(wind):
                run = self.qgis.run(algorithm, [('INPUT', self.sample), (name, wind),
                                                ('OUTPUT', os.path.join(self.folder, 'refused.tif'))])
                self.assertNotEqual(run.returncode, 0)
                self.assertIn('\t' + message, run.stderr)
                self.assertNotIn('--progress', run.stdout)  # leemap-map never started
                self.assertFalse(os.path.exists(os.path.join(self.folder, 'refused.tif')))


class MeasuresTest(AlgorithmRuns):
    @classmethod
    def setUpClass(cls):
        support.require_leemap_map_taking(cls, '--measure', 'angle', '--wind', '200')
        super().setUpClass()

    def test_measures_of_winds_and_of_a_rose(self):
        rose = write_csv(os.path.join(self.folder, 'sx.csv'), None,
                         [(direction, 1) for direction in range(185, 220, 5)])
        cases = [
            ('every measure with a fractional angle', [('WINDS', '200,30'), ('MEASURES', '0,1,2'), ('ANGLE', '6.5')],
             ['--measure', 'depth,distance,angle', '--wind', '200,30', '--angle', '6.5']),
            ('the angle within a reach', [('WINDS', '185:215:5'), ('MEASURES', '2'), ('REACH', '300')],
             ['--measure', 'angle', '--reach', '300', '--wind', '185:215:5', '--angle', '6']),
            ('the windowed Sx of a rose', [('ROSE', rose), ('MEASURES', '2'), ('REACH', '300')],
             ['--measure', 'angle', '--reach', '300', '--rose', rose, '--angle', '6']),
        ]
        for name, parameters, arguments in cases:
            with self.subTest(name):
                self.assertSameMap('leemap:measures', parameters, arguments, name.replace(' ', '-') + '.tif')

    def test_winds_or_a_rose_checked_before_the_run(self):
        run = self.qgis.run('leemap:measures', [('INPUT', self.sample), ('MEASURES', '0'), ('REACH', '300'),
                                                ('WINDS', '200'), ('OUTPUT', os.path.join(self.folder, 'no.tif'))])
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('\tThe reach is how far upwind the shelter angle looks', run.stderr)
        self.assertNotIn('--progress', run.stdout)

    def test_topex_and_true_north(self):
        self.assertSameMap('leemap:topex', [('REACH', '2000')], ['--measure', 'topex', '--reach', '2000'], 'topex.tif')
        self.assertSameMap('leemap:topex', [('REACH', '1500.5'), ('NORTH', '1')],
                           ['--measure', 'topex', '--reach', '1500.5', '--north', 'true'], 'topex-true.tif')
        self.assertSameMap('leemap:exposure', [('WIND', '200'), ('NORTH', '1')],
                           ['--wind', '200', '--angle', '6', '--north', 'true'], 'exposure-true.tif')


class FailureTest(unittest.TestCase):
    def test_the_tools_message_is_the_error(self):
        support.require_leemap_map()
        qgis = support.QgisProcess(self, program=support.LEEMAP_MAP)
        folder = support.scratch_folder(self)
        two_bands = os.path.join(folder, 'two bands.tif')
        support.write_raster(two_bands, [[1, 2], [3, 4]], bands=2)
        output = os.path.join(folder, 'out.tif')
        tool = support.run_leemap_map('--wind=200', '--angle=6', '-b', '3', '--', two_bands, output)
        self.assertEqual(tool.returncode, 3)
        message = tool.stderr.strip()
        self.assertIn('2 bands, no band 3', message)

        run = qgis.run('leemap:exposure', [('INPUT', two_bands), ('BAND', '3'), ('WIND', '200'), ('ANGLE', '6'),
                                           ('OUTPUT', output)])
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.count('ERROR:\t' + message + '\n'), 1, run.stderr)
        # The plugin says it only as the error; QGIS adds its own log of the error to standard error.
        self.assertNotIn(message, run.stdout)
        # Nothing beside the raster and the statistics that QGIS keeps of it.
        self.assertEqual([name for name in os.listdir(folder) if not name.startswith('two bands.tif')], [])

    def test_a_setting_that_names_no_program(self):
        folder = support.scratch_folder(self)
        missing = os.path.join(folder, 'bin', 'leemap-map')
        qgis = support.QgisProcess(self, program=missing)
        run = qgis.run('leemap:exposure', [('INPUT', support.sample_copy(self)), ('WIND', '200'),
                                           ('OUTPUT', os.path.join(folder, 'out.tif'))])
        self.assertEqual(run.returncode, 1)
        self.assertIn('ERROR:\t{} (the leemap-map of the LEEMAP provider\'s settings) is not a program this user '
                      'may run'.format(missing), run.stderr)


class StopTest(unittest.TestCase):
    """qgis_process told to stop, or killed, while leemap-map runs: the tool is stopped in turn and
    removes its temporary files, instead of running on orphaned."""

    def test_the_tool_stops_with_qgis_process(self):
        support.require_leemap_map()
        import numpy
        qgis = support.QgisProcess(self, program=support.LEEMAP_MAP)
        dem = os.path.join(support.scratch_folder(self), 'hills.tif')
        size = 3000
        y, x = numpy.mgrid[0:size, 0:size]
        support.write_raster(dem, (200 * numpy.sin(x / 97.0) * numpy.cos(y / 61.0) + 300).astype(numpy.int16))
        for signal_name in ('SIGTERM', 'SIGKILL'):
            with self.subTest(signal_name):
                folder = support.scratch_folder(self)
                output = os.path.join(folder, 'winds.tif')
                process = subprocess.Popen(
                    [support.QGIS_PROCESS, 'run', 'leemap:directions', '--', 'INPUT=' + dem, 'WINDS=0:360:5',
                     'ANGLE=6', 'OUTPUT=' + output],
                    env=qgis.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(process.kill)
                # Well under way: the tool's temporary folder stands beside the output.
                wait_until(lambda: any(name.startswith('.leemap-') for name in os.listdir(folder)), 120)
                self.assertNotEqual(running_programs(output), [])
                process.send_signal(getattr(signal, signal_name))
                process.wait(60)
                wait_until(lambda: running_programs(output) == [])
                left = []
                for root, dirs, files in os.walk(folder):
                    left += [os.path.join(root, f) for f in dirs + files]
                self.assertEqual(left, [], 'the output or temporary files of the run remain')


def wait_until(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError('waited {} seconds in vain'.format(seconds))
        time.sleep(0.05)


def running_programs(argument):
    """The processes whose command line holds `argument` (an ended one, not yet collected, has none)."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/{}/cmdline'.format(pid), 'rb') as cmdline:
                if argument.encode() in cmdline.read().split(b'\0'):
                    found.append(int(pid))
        except OSError:
            pass
    return found


class DirectionsTest(AlgorithmRuns):
    @classmethod
    def setUpClass(cls):
        support.require_leemap_map_taking(cls, '--wind', '0,90')
        super().setUpClass()

    def test_directions(self):
        for winds in ('0:360:45', '200,SSW,45.5,0'):
            with self.subTest(winds):
                self.assertSameMap('leemap:directions', [('WINDS', winds), ('ANGLE', '6')],
                                   ['--wind', winds, '--angle', '6'], 'winds-{}.tif'.format(winds.replace(':', '-')))

    def test_a_fractional_angle(self):
        self.assertFractionalAngle('leemap:directions', [('WINDS', '0:360:45')], ['--wind', '0:360:45'])


class WindRoseTest(AlgorithmRuns):
    @classmethod
    def setUpClass(cls):
        support.require_leemap_map_taking(cls, '--rose', 'ROSE')
        super().setUpClass()

    def test_a_csv_file_as_it_stands(self):
        for header in ('direction,weight', None):
            with self.subTest(header=header):
                rose = write_csv(os.path.join(self.folder, 'rose-{}.csv'.format(bool(header))), header, ROSE_LINES)
                self.assertSameMap('leemap:windrose', [('ROSE', rose), ('ANGLE', '6')],
                                   ['--rose', rose, '--angle', '6'], 'rose-{}.tif'.format(bool(header)))

    def test_a_fractional_angle(self):
        rose = write_csv(os.path.join(self.folder, 'rose-6.5.csv'), None, ROSE_LINES)
        self.assertFractionalAngle('leemap:windrose', [('ROSE', rose)], ['--rose', rose])

    def test_a_table_with_chosen_fields(self):
        # The weights and directions in other columns than leemap-map's, beside a field of names.
        plain = write_csv(os.path.join(self.folder, 'plain.csv'), 'direction,weight', ROSE_LINES)
        table = write_csv(os.path.join(self.folder, 'table.csv'), 'station,freq,dir',
                          [('Olinda {}'.format(number), weight, direction)
                           for number, (direction, weight) in enumerate(ROSE_LINES)])
        self.assertSameMap('leemap:windrose', [('ROSE', table), ('DIRECTION_FIELD', 'dir'),
                                               ('WEIGHT_FIELD', 'freq'), ('ANGLE', '6')],
                           ['--rose', plain, '--angle', '6'], 'table.tif')

    def test_a_csv_file_of_other_separators_and_more_fields(self):
        # Read by leemap-map as it stands: a comment, semicolons, a station's name before the
        # direction and a remark after the weight.
        plain = write_csv(os.path.join(self.folder, 'plain.csv'), None, ROSE_LINES)
        path = os.path.join(self.folder, 'station.csv')
        with open(path, 'w', encoding='utf-8') as csv:
            csv.write('# Olinda, wind frequencies in per cent\n')
            csv.write('station;direction;weight;remark\n')
            for direction, weight in ROSE_LINES:
                csv.write('Olinda;{};{};hourly\n'.format(direction, weight))
        run = self.assertSameMap('leemap:windrose', [('ROSE', path), ('ANGLE', '6')],
                                 ['--rose', plain, '--angle', '6'], 'station.tif')
        self.assertIn('the directions are read from field 2 (direction), the weights from field 3 (weight)',
                      run.stdout)

    def test_a_table_of_numbers(self):
        # Numeric fields: each value reaches the tool as the number it is.
        from osgeo import ogr
        path = os.path.join(self.folder, 'rose.gpkg')
        source = ogr.GetDriverByName('GPKG').CreateDataSource(path)
        layer = source.CreateLayer('rose', geom_type=ogr.wkbNone)
        layer.CreateField(ogr.FieldDefn('direction', ogr.OFTReal))
        layer.CreateField(ogr.FieldDefn('weight', ogr.OFTReal))
        lines = [(22.5, 0.1), (112.5, 0.3), (202.5, 0.2), (292.5, 1 / 3)]
        for direction, weight in lines:
            feature = ogr.Feature(layer.GetLayerDefn())
            feature.SetField('direction', direction)
            feature.SetField('weight', weight)
            layer.CreateFeature(feature)
        source = None
        plain = write_csv(os.path.join(self.folder, 'numbers.csv'), None, [(d, repr(w)) for d, w in lines])
        self.assertSameMap('leemap:windrose', [('ROSE', path), ('ANGLE', '6')], ['--rose', plain, '--angle', '6'],
                           'numbers.tif')


class PluginInstallTest(unittest.TestCase):
    def test_qgis_lists_the_algorithms_of_the_zip(self):
        plugin_zip = os.environ.get('LEEMAP_QGIS_ZIP', '')
        if not plugin_zip:
            self.skipTest('the plugin zip is not built here')
        qgis = support.QgisProcess(self, plugin_zip=plugin_zip)
        listed = qgis.call('list')
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn('LEEMAP\n\tleemap:directions\tExposure for several directions\n'
                      '\tleemap:exposure\tExposure to wind\n'
                      '\tleemap:measures\tHow sheltered: depth, distance and shelter angle\n'
                      '\tleemap:topex\tTopographic exposure (TOPEX)\n'
                      '\tleemap:windrose\tSheltered share of a wind rose\n',
                      listed.stdout)

    def test_the_leemap_map_of_the_path(self):
        support.require_leemap_map()
        qgis = support.QgisProcess(self)
        folder = support.scratch_folder(self)
        bin_folder = os.path.join(folder, 'bin')
        os.mkdir(bin_folder)
        shutil.copy(support.LEEMAP_MAP, os.path.join(bin_folder, 'leemap-map'))
        qgis.environment['PATH'] = bin_folder + os.pathsep + qgis.environment.get('PATH', '')
        output = os.path.join(folder, 'out.tif')
        run = qgis.run('leemap:exposure', [('INPUT', support.sample_copy(self)), ('WIND', '200'), ('ANGLE', '6'),
                                           ('OUTPUT', output)])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(os.path.join(bin_folder, 'leemap-map') + ' --progress', run.stdout)


if __name__ == '__main__':
    unittest.main()
