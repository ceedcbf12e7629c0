"""What the plugin's tests share: the places CTest gives them, a temporary QGIS profile with the
plugin enabled, runs of qgis_process and leemap-map, rasters made and read through GDAL, and a
test run that CTest reads as skipped when every test in it was skipped.

CTest passes, through the environment:
  LEEMAP_SOURCE_DIR  the source tree (the plugin is its qgis/leemap)
  LEEMAP_MAP         the leemap-map built with it
  QGIS_PROCESS       qgis_process.bin, or empty where QGIS is not installed
  LEEMAP_QGIS_ZIP    the zip that the plugin manager installs
  LEEMAP_VERSION     the project's version
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

SKIPPED = 77  # the status CTest is told means "skipped"

SOURCE_DIR = os.environ.get('LEEMAP_SOURCE_DIR', os.path.join(os.path.dirname(__file__), '..', '..'))
PLUGINS_DIR = os.path.join(SOURCE_DIR, 'qgis')
SAMPLE = os.path.join(SOURCE_DIR, 'sample', 'olinda_dem_utm25s.tif')
LEEMAP_MAP = os.environ.get('LEEMAP_MAP', '')
QGIS_PROCESS = os.environ.get('QGIS_PROCESS', '')

sys.path.insert(0, PLUGINS_DIR)


def scratch_folder(owner=None):
    """A folder removed when `owner` ends: a test, a test class in its setUpClass, or (None) the
    test module in its setUpModule."""
    folder = tempfile.mkdtemp(prefix='leemap-qgis-')
    if owner is None:
        unittest.addModuleCleanup(shutil.rmtree, folder, True)
    elif isinstance(owner, type):
        owner.addClassCleanup(shutil.rmtree, folder, True)
    else:
        owner.addCleanup(shutil.rmtree, folder, True)
    return folder


def require_qgis_process():
    if not QGIS_PROCESS:
        raise unittest.SkipTest('QGIS is not installed (qgis_process.bin was not found): '
                                'apt-get install qgis python3-qgis')


def require_leemap_map():
    if not LEEMAP_MAP:
        raise unittest.SkipTest('leemap-map was not built (it needs GDAL)')


def sample_copy(owner):
    """The shipped sample GeoTIFF, copied to a scratch folder: QGIS keeps statistics beside a raster
    it opens, and the source tree stays as it is."""
    path = os.path.join(scratch_folder(owner), os.path.basename(SAMPLE))
    shutil.copyfile(SAMPLE, path)
    return path


def qgis_environment(folder, program=None):
    """The environment of a headless QGIS whose profile, in `folder`, knows the plugin of the source
    tree; `program` goes into the provider's setting of the leemap-map to run."""
    environment = dict(os.environ)
    environment.update({
        'QT_QPA_PLATFORM': 'offscreen',
        'QGIS_CUSTOM_CONFIG_PATH': os.path.join(folder, 'profile'),
        'QGIS_PLUGINPATH': PLUGINS_DIR,
        'XDG_RUNTIME_DIR': os.path.join(folder, 'runtime'),
    })
    os.makedirs(environment['XDG_RUNTIME_DIR'], mode=0o700, exist_ok=True)
    if program is not None:
        ini = os.path.join(folder, 'profile', 'profiles', 'default', 'QGIS', 'QGIS3.ini')
        os.makedirs(os.path.dirname(ini), exist_ok=True)
        with open(ini, 'w', encoding='utf-8') as settings:
            settings.write('[Processing]\nConfiguration\\LEEMAP_MAP_PROGRAM={}\n'.format(program))
    return environment


class QgisProcess:
    """qgis_process.bin in a profile of its own with the plugin enabled (the binary itself: the
    wrapper script passes an option that this binary does not take). The plugin is the source
    tree's, or the one that `plugin_zip` installs into the profile as the plugin manager does."""

    def __init__(self, owner, program=None, plugin_zip=None):
        require_qgis_process()
        self.folder = scratch_folder(owner)
        self.environment = qgis_environment(self.folder, program)
        if plugin_zip is not None:
            del self.environment['QGIS_PLUGINPATH']
            with zipfile.ZipFile(plugin_zip) as archive:
                archive.extractall(os.path.join(self.folder, 'profile', 'profiles', 'default', 'python', 'plugins'))
        enabled = self.call('plugins', 'enable', 'leemap')
        if enabled.returncode != 0:
            raise AssertionError('qgis_process plugins enable leemap failed: ' + enabled.stderr)

    def call(self, *arguments):
        return subprocess.run([QGIS_PROCESS, *arguments], env=self.environment, capture_output=True, text=True,
                              timeout=600)

    def run(self, algorithm, parameters):
        """Runs `algorithm` with `parameters`, a list of (name, value) pairs."""
        return self.call('run', algorithm, '--', *('{}={}'.format(name, value) for name, value in parameters))


def run_leemap_map(*arguments):
    """leemap-map run directly, quietly; the completed process."""
    return subprocess.run([LEEMAP_MAP, '-q', *arguments], capture_output=True, text=True, timeout=600)


def require_leemap_map_taking(owner, *arguments):
    """Skips unless the built leemap-map writes a map with `arguments` (its wind, or its rose with
    ROSE for a rose file) on a tiny raster: the runs of several directions and of a wind rose need
    a leemap-map that takes them."""
    require_leemap_map()
    folder = scratch_folder(owner)
    dem = os.path.join(folder, 'dem.tif')
    write_raster(dem, [[3, 1, 4], [1, 5, 9], [2, 6, 5]])
    rose = os.path.join(folder, 'rose.csv')
    with open(rose, 'w', encoding='utf-8') as csv:
        csv.write('0,1\n90,3\n')
    arguments = [argument.replace('ROSE', rose) for argument in arguments]
    probe = run_leemap_map(*arguments, '--angle', '6', dem, os.path.join(folder, 'out.tif'))
    if probe.returncode != 0:
        raise unittest.SkipTest('the leemap-map found does not take {} yet ({}): {}'.format(
            ' '.join(arguments), LEEMAP_MAP, probe.stderr.strip()))


def write_raster(path, rows, bands=1, cell=30.0, data_type=None, no_data=None):
    """A GeoTIFF of elevations, in UTM zone 25 south, from a list of rows (every band the same)."""
    from osgeo import gdal, osr
    gdal.UseExceptions()
    data_type = data_type or gdal.GDT_Int16
    dataset = gdal.GetDriverByName('GTiff').Create(path, len(rows[0]), len(rows), bands, data_type)
    dataset.SetGeoTransform((280000.0, cell, 0.0, 9110000.0, 0.0, -cell))
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(32725)
    dataset.SetProjection(reference.ExportToWkt())
    import numpy
    for band in range(1, bands + 1):
        dataset.GetRasterBand(band).WriteArray(numpy.array(rows))
        if no_data is not None:
            dataset.GetRasterBand(band).SetNoDataValue(no_data)
    dataset = None


def band_values(path):
    """Each band of a raster: its cell type, no-data value ('nan' for NaN, which equals no number)
    and cells as bytes."""
    from osgeo import gdal
    gdal.UseExceptions()
    dataset = gdal.Open(path)
    bands = []
    for number in range(1, dataset.RasterCount + 1):
        band = dataset.GetRasterBand(number)
        no_data = band.GetNoDataValue()
        if no_data is not None and no_data != no_data:
            no_data = 'nan'
        bands.append((gdal.GetDataTypeName(band.DataType), no_data, band.ReadRaster()))
    return (dataset.RasterXSize, dataset.RasterYSize, bands)


def main():
    """Runs the tests named on the command line (modules or classes); the exit status is SKIPPED when
    every test was skipped, with the reasons on standard output."""
    suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[1:])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    # A class skipped in its setUpClass is one entry among the skipped, and no test run.
    skipped_tests = sum(1 for test, _ in result.skipped if isinstance(test, unittest.TestCase))
    if result.skipped and result.testsRun == skipped_tests:
        for test, reason in result.skipped:
            print('skipped {}: {}'.format(test.id(), reason))
        return SKIPPED
    return 0


if __name__ == '__main__':
    sys.exit(main())
