"""The algorithms inside a QGIS process, as the toolbox runs them: a cancel while leemap-map runs
stops it and leaves no output, the loaded results get their styles, and a wind rose given as a
table reaches leemap-map row by row."""

import gc
import os
import re
import stat
import sys
import unittest

import support

try:
    from qgis.core import (NULL, QgsApplication, QgsFeature, QgsProcessingContext, QgsProcessingException,
                           QgsProcessingFeedback, QgsProject, QgsRasterLayer, QgsVectorLayer)
except ImportError:  # skipped in setUpModule
    QgsProcessingFeedback = object

# Kept for the whole module: Python would collect them, and QGIS would lose its provider.
application = None
provider = None


def setUpModule():
    global application, provider
    support.require_qgis_process()
    os.environ.update(support.qgis_environment(support.scratch_folder()))
    application = QgsApplication([], False)
    application.initQgis()
    sys.path.append(os.path.join(QgsApplication.pkgDataPath(), 'python', 'plugins'))
    from processing.core.Processing import Processing
    Processing.initialize()
    from leemap.provider import LeemapProvider
    provider = LeemapProvider()
    QgsApplication.processingRegistry().addProvider(provider)


def use_program(program):
    from processing.core.ProcessingConfig import ProcessingConfig
    from leemap.settings import PROGRAM_SETTING
    ProcessingConfig.setSettingValue(PROGRAM_SETTING, program)


class Feedback(QgsProcessingFeedback):
    """Keeps the errors of a run; with `cancel_at`, cancels when the progress reaches it."""

    def __init__(self, cancel_at=None):
        super().__init__()
        self.errors = []
        self.progress = []
        self.cancel_at = cancel_at
        self.progressChanged.connect(self.progressed)

    def progressed(self, percent):
        self.progress.append(percent)
        if self.cancel_at is not None and percent >= self.cancel_at:
            self.cancel()

    def reportError(self, error, fatalError=False):
        self.errors.append(error)


def run_algorithm(algorithm, parameters, feedback=None):
    """Runs `algorithm` as the toolbox does; returns its results, or raises with its error."""
    context = QgsProcessingContext()
    context.setProject(QgsProject.instance())
    feedback = feedback or Feedback()
    results, ok = QgsApplication.processingRegistry().createAlgorithmById(algorithm).run(parameters, context, feedback)
    if not ok:
        raise QgsProcessingException('\n'.join(feedback.errors))
    return results


class CancelTest(unittest.TestCase):
    def test_a_cancel_while_leemap_map_runs_stops_it_and_leaves_no_output(self):
        support.require_leemap_map()
        import numpy
        use_program(support.LEEMAP_MAP)
        folder = support.scratch_folder(self)
        dem = os.path.join(support.scratch_folder(self), 'hills.tif')
        # Hills large enough that the run is far from its end when the first percentage comes.
        size = 3000
        y, x = numpy.mgrid[0:size, 0:size]
        support.write_raster(dem, (200 * numpy.sin(x / 97.0) * numpy.cos(y / 61.0) + 300).astype(numpy.int16))
        output = os.path.join(folder, 'wind200.tif')

        feedback = Feedback(cancel_at=1)
        with self.assertRaises(QgsProcessingException) as raised:
            run_algorithm('leemap:exposure', {'INPUT': dem, 'WIND': '200', 'ANGLE': 6, 'OUTPUT': output}, feedback)
        self.assertEqual(str(raised.exception), 'Cancelled: leemap-map was stopped and wrote no output')
        self.assertLess(max(feedback.progress), 100)
        self.assertEqual(os.listdir(folder), [], 'the output or temporary files of the run remain')
        self.assertEqual(running_programs(output), [], 'leemap-map still runs')


def running_programs(argument):
    """The processes whose command line holds `argument`."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/{}/cmdline'.format(pid), 'rb') as cmdline:
                if argument.encode() in cmdline.read().split(b'\0'):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def layer_tree(group):
    """The groups and layers below `group`: (group name, mutually exclusive, [...]) for a group,
    (layer name, its renderer's type, its band, shown) for a layer."""
    from qgis.core import QgsLayerTree
    nodes = []
    for node in group.children():
        if QgsLayerTree.isGroup(node):
            nodes.append((node.name(), node.isMutuallyExclusive(), layer_tree(node)))
        else:
            renderer = node.layer().renderer()
            nodes.append((node.layer().name(), renderer.type(), renderer.band(), node.isVisible()))
    return nodes


class StyleTest(unittest.TestCase):
    def load(self, algorithm, parameters):
        """The layer tree of the project after `algorithm` ran and its result was loaded."""
        support.require_leemap_map()
        from processing.tools.general import runAndLoadResults
        use_program(support.LEEMAP_MAP)
        parameters = {'INPUT': support.sample_copy(self), 'ANGLE': 6, **parameters,
                      'OUTPUT': os.path.join(support.scratch_folder(self), 'result.tif')}
        runAndLoadResults(algorithm, parameters, feedback=Feedback())
        gc.collect()
        self.addCleanup(QgsProject.instance().clear)
        return layer_tree(QgsProject.instance().layerTreeRoot())

    def test_loaded_results_are_styled(self):
        from leemap.class_colours import EXPOSED, PROTECTED
        self.assertEqual(self.load('leemap:exposure', {'WIND': 'SSW'}),
                         [('Exposure from 202.5° (angle 6°)', 'paletted', 1, True)])
        renderer = list(QgsProject.instance().mapLayers().values())[0].renderer()
        self.assertEqual([(item.value, item.label, item.color.getRgb()[:3]) for item in renderer.classes()],
                         [(1, 'Protected', PROTECTED), (2, 'Exposed', EXPOSED)])

    def test_several_directions_are_a_group_of_layers_one_shown_at_a_time(self):
        self.assertEqual(self.load('leemap:directions', {'WINDS': '0,90,22.5', 'ANGLE': 12.5}), [
            ('Exposure from 3 directions (angle 12.5°)', True, [
                ('Exposure from 0° (angle 12.5°)', 'paletted', 1, True),
                ('Exposure from 90° (angle 12.5°)', 'paletted', 2, False),
                ('Exposure from 22.5° (angle 12.5°)', 'paletted', 3, False)])])

    def test_a_share_is_named_by_its_rose(self):
        rose = os.path.join(support.scratch_folder(self), 'station.csv')
        with open(rose, 'w', encoding='utf-8') as csv:
            csv.write('0,1\n90,3\n')
        self.assertEqual(self.load('leemap:windrose', {'ROSE': rose}),
                         [('Sheltered share of the wind rose station.csv (angle 6°)', 'singlebandpseudocolor', 1,
                           True)])

    def test_measures_are_a_group_of_ramps_with_their_units(self):
        tree = self.load('leemap:measures', {'WINDS': '200,30', 'MEASURES': [0, 2], 'REACH': 300, 'ANGLE': 6.5})
        self.assertEqual(tree, [('Shelter measures of 4 bands', True, [
            ('Depth below the sheltering surface, wind from 200°, inflection angle 6.5°', 'singlebandpseudocolor', 1,
             True),
            ('Shelter angle, wind from 200°, reach 300 m', 'singlebandpseudocolor', 2, False),
            ('Depth below the sheltering surface, wind from 30°, inflection angle 6.5°', 'singlebandpseudocolor', 3,
             False),
            ('Shelter angle, wind from 30°, reach 300 m', 'singlebandpseudocolor', 4, False)])])
        layers = sorted(QgsProject.instance().mapLayers().values(), key=lambda layer: layer.renderer().band())
        suffixes = [layer.renderer().shader().rasterShaderFunction().legendSettings().suffix() for layer in layers]
        self.assertEqual(suffixes, [' m', '°', ' m', '°'])
        for layer in layers:
            renderer = layer.renderer()
            statistics = layer.dataProvider().bandStatistics(renderer.band())
            self.assertEqual((renderer.classificationMin(), renderer.classificationMax()),
                             (statistics.minimumValue, statistics.maximumValue))

    def test_topex_is_named_by_its_description(self):
        self.assertEqual(self.load('leemap:topex', {'REACH': 2000}), [
            ('Topographic exposure (TOPEX), the shelter angles of N, NE, ... NW above 0 added, reach 2000 m',
             'singlebandpseudocolor', 1, True)])

    def test_the_share_ramp(self):
        # The share's renderer on any raster of shares: a ramp from 0 to 1 whatever its values.
        from osgeo import gdal
        from leemap.class_colours import SHARE_RAMP
        from leemap.styles import share_renderer
        path = os.path.join(support.scratch_folder(self), 'share.tif')
        support.write_raster(path, [[0.25, 0.5], [0.5, 0.75]], data_type=gdal.GDT_Float32)
        layer = QgsRasterLayer(path, 'share')
        renderer = share_renderer(layer)
        self.assertEqual(renderer.type(), 'singlebandpseudocolor')
        self.assertEqual((renderer.classificationMin(), renderer.classificationMax()), (0.0, 1.0))
        shader = renderer.shader().rasterShaderFunction()
        self.assertEqual(shader.colorRampType(), shader.Interpolated)
        self.assertEqual([(item.value, item.color.getRgb()[:3]) for item in shader.colorRampItemList()],
                         [(step / 8, colour) for step, colour in enumerate(SHARE_RAMP)])
        self.assertEqual((shader.legendSettings().minimumLabel(), shader.legendSettings().maximumLabel()),
                         ('0: exposed to all the wind', '1: sheltered from all the wind'))


class RoseTableTest(unittest.TestCase):
    """A rose as a table layer, given to a stand-in leemap-map that keeps the rose it is given."""

    def setUp(self):
        folder = support.scratch_folder(self)
        self.kept = os.path.join(folder, 'kept.csv')
        program = os.path.join(folder, 'leemap-map')
        with open(program, 'w', encoding='utf-8') as script:
            script.write('#!{}\nimport shutil, sys\n'.format(sys.executable))
            script.write('rose = [a for a in sys.argv if a.startswith("--rose=")][0][len("--rose="):]\n')
            script.write('shutil.copy(rose, {!r})\nopen(sys.argv[-1], "w")\n'.format(self.kept))
        os.chmod(program, stat.S_IRWXU)
        use_program(program)
        self.output = os.path.join(folder, 'share.tif')

    def rose_given(self, fields, rows, **choice):
        layer = QgsVectorLayer('None?' + '&'.join('field=' + field for field in fields), 'rose', 'memory')
        features = []
        for row in rows:
            feature = QgsFeature(layer.fields())
            feature.setAttributes(list(row))
            features.append(feature)
        layer.dataProvider().addFeatures(features)
        run_algorithm('leemap:windrose', {'INPUT': support.sample_copy(self), 'ROSE': layer, 'ANGLE': 6,
                                          'OUTPUT': self.output, **choice})
        with open(self.kept, encoding='utf-8') as csv:
            return csv.read()

    def test_fields(self):
        cases = [
            ('the first two fields', ['dir:double', 'freq:integer', 'name:string'],
             [(0.0, 3, 'a'), (22.5, 10, 'b'), (NULL, 1, 'c')], {},
             'direction,weight\n0,3\n22.5,10\n,1\n'),
            ('the fields chosen', ['name:string', 'freq:double', 'dir:string'],
             [('a', 0.1, 'NNE'), ('b', 2.5, ' 90 ')], {'DIRECTION_FIELD': 'dir', 'WEIGHT_FIELD': 'freq'},
             'direction,weight\nNNE,0.1\n90,2.5\n'),
            ('the weight chosen, the direction the first field left', ['freq:double', 'dir:double'],
             [(0.5, 90.0), (0.25, 270.0)], {'WEIGHT_FIELD': 'freq'},
             'direction,weight\n90,0.5\n270,0.25\n'),
        ]
        for name, fields, rows, choice, csv in cases:
            with self.subTest(name):
                self.assertEqual(self.rose_given(fields, rows, **choice), csv)

    def test_refused_tables(self):
        cases = [
            ('a decimal comma', ['dir:string', 'freq:string'], [('0', '1'), ('45', '2,5')], {},
             'row 2 of the wind rose: the field freq holds \'2,5\', which is not one number'),
            ('one field', ['dir:double'], [(0.0,)], {},
             'The wind rose table has too few fields besides its key: it needs a direction field and a weight field'),
            ('a field it does not have', ['dir:double', 'freq:double'], [(0.0, 1.0)], {'WEIGHT_FIELD': 'weight'},
             'The wind rose table has no field weight'),
        ]
        for name, fields, rows, choice, message in cases:
            with self.subTest(name):
                with self.assertRaises(QgsProcessingException) as raised:
                    self.rose_given(fields, rows, **choice)
                self.assertEqual(str(raised.exception), message)
                self.assertFalse(re.search('Traceback', str(raised.exception)))


if __name__ == '__main__':
    unittest.main()
