"""The algorithms' dialogs as the toolbox opens them, in a QGIS with a (headless) screen: the angle
written as it is read, the defaults of the wind and the band, and the fields of the batch and modeler
dialogs."""

import os
import sys
import unittest

import support

# Kept for the whole module: Python would collect them, and QGIS would lose its provider.
application = None
provider = None


def setUpModule():
    global application, provider
    support.require_qgis_process()
    os.environ.update(support.qgis_environment(support.scratch_folder()))
    # No statistics kept beside the sample's copy, which goes before QGIS closes its layers.
    os.environ['GDAL_PAM_ENABLED'] = 'NO'
    from qgis.core import QgsApplication
    application = QgsApplication([], True)
    application.initQgis()
    sys.path.append(os.path.join(QgsApplication.pkgDataPath(), 'python', 'plugins'))
    from processing.core.Processing import Processing
    Processing.initialize()
    from leemap.provider import LeemapProvider
    provider = LeemapProvider()
    QgsApplication.processingRegistry().addProvider(provider)


def algorithm(name):
    from qgis.core import QgsApplication
    return QgsApplication.processingRegistry().createAlgorithmById(name)


class AngleFieldTest(unittest.TestCase):
    def test_the_angle_is_written_as_it_is_read(self):
        from processing.gui.AlgorithmDialog import AlgorithmDialog
        from qgis.core import QgsProcessingContext
        for name in ('leemap:exposure', 'leemap:directions', 'leemap:windrose'):
            with self.subTest(name):
                dialog = AlgorithmDialog(algorithm(name))
                wrappers = dialog.mainWidget().wrappers
                angle = wrappers['ANGLE']
                self.assertEqual(angle.widget.text(), '6')
                for value, text in ((12.5, '12.5'), (0, '0'), (89, '89'), (0.0625, '0.0625')):
                    angle.setValue(value)
                    self.assertEqual((angle.widget.text(), angle.value()), (text, value))
                angle.widget.lineEdit().setText('7.25')
                angle.widget.interpretText()
                self.assertEqual(angle.value(), 7.25)
                if name == 'leemap:exposure':
                    wrappers['INPUT'].setParameterValue(support.sample_copy(self), QgsProcessingContext())
                    parameters = dialog.createProcessingParameters()
                    self.assertEqual((parameters['ANGLE'], parameters['WIND'], parameters['BAND']), (7.25, 'SSW', 1))

    def test_the_batch_and_modeler_dialogs(self):
        from processing.gui.BatchAlgorithmDialog import BatchAlgorithmDialog
        from processing.modeler.ModelerParametersDialog import ModelerParametersDialog
        from qgis.core import QgsProcessingModelAlgorithm
        BatchAlgorithmDialog(algorithm('leemap:exposure'))
        # The modeler's field is Processing's own, which also takes the model's inputs.
        modeler = ModelerParametersDialog(algorithm('leemap:exposure'), QgsProcessingModelAlgorithm())
        angle = modeler.widget.widget.wrappers['ANGLE']
        self.assertEqual(type(angle.widget).__name__, 'ModelerNumberInputPanel')
        self.assertEqual(angle.value(), 6)


if __name__ == '__main__':
    unittest.main()
