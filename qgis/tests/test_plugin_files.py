"""The plugin's files against the rest of the project: the classes and their colours of the tools,
the version of the project, and the zip that the plugin manager installs. Needs no QGIS."""

import configparser
import os
import re
import unittest
import zipfile
from xml.etree import ElementTree

import support
from leemap import class_colours

PLUGIN_DIR = os.path.join(support.PLUGINS_DIR, 'leemap')


def plugin_files():
    """The files of the plugin's folder, by their paths within it."""
    found = []
    for folder, folders, files in os.walk(PLUGIN_DIR):
        folders[:] = [name for name in folders if name != '__pycache__']
        found += [os.path.relpath(os.path.join(folder, name), PLUGIN_DIR) for name in files]
    return sorted(found)


class ClassColoursTest(unittest.TestCase):
    def test_the_models_classes(self):
        header = os.path.join(support.SOURCE_DIR, 'src', 'raster', 'raster_grid.h')
        with open(header, encoding='utf-8') as text:
            code = text.read()
        codes = {name: int(value) for name, value in
                 re.findall(r'inline constexpr uint8_t (\w+) = (\d+);', code)}
        names = re.search(r'ClassNames = \{(.*?)\};', code, re.DOTALL)
        self.assertIsNotNone(names, 'the class names of ' + header)
        names = re.findall(r'"([^"]*)"', names.group(1))
        self.assertEqual([(code, names[code]) for code in (codes['Protected'], codes['Exposed'])],
                         [(code, name) for code, name, colour in class_colours.CLASSES])
        self.assertEqual(codes['WithoutData'], 0)

    def test_the_tools_colours(self):
        header = os.path.join(support.SOURCE_DIR, 'tools', 'common', 'class_colours.h')
        with open(header, encoding='utf-8') as text:
            code = text.read()
        classes = {name: rgb(values) for name, values in
                   re.findall(r'inline constexpr Rgb (\w+)Colour\{(\d+, \d+, \d+)\};', code)}
        self.assertEqual(classes, {'Protected': class_colours.PROTECTED, 'Exposed': class_colours.EXPOSED})
        ramp = re.search(r'ShareRamp = \{\{(.*?)\}\};', code, re.DOTALL)
        self.assertIsNotNone(ramp, 'the share ramp of ' + header)
        self.assertEqual(tuple(rgb(values) for values in re.findall(r'\{(\d+, \d+, \d+)\}', ramp.group(1))),
                         class_colours.SHARE_RAMP)


def rgb(text):
    return tuple(int(value) for value in text.split(', '))


class MetadataTest(unittest.TestCase):
    def test_metadata(self):
        metadata = configparser.ConfigParser()
        metadata.read(os.path.join(PLUGIN_DIR, 'metadata.txt'), encoding='utf-8')
        general = metadata['general']
        self.assertEqual(general['version'], os.environ['LEEMAP_VERSION'])
        self.assertEqual(general['hasProcessingProvider'], 'yes')
        for key in ('name', 'qgisMinimumVersion', 'description', 'about', 'author', 'email'):
            self.assertTrue(general.get(key), key)

    def test_the_icon_is_an_svg_picture_of_the_plugin(self):
        metadata = configparser.ConfigParser()
        metadata.read(os.path.join(PLUGIN_DIR, 'metadata.txt'), encoding='utf-8')
        icon = os.path.join(PLUGIN_DIR, metadata['general']['icon'])
        root = ElementTree.parse(icon).getroot()
        self.assertEqual(root.tag, '{http://www.w3.org/2000/svg}svg')
        self.assertEqual(os.path.basename(icon), 'icon.svg')  # the provider's


class ZipTest(unittest.TestCase):
    def test_the_zip_holds_the_plugin_folder(self):
        path = os.environ.get('LEEMAP_QGIS_ZIP', '')
        if not path:
            self.skipTest('the plugin zip is not built here')
        with zipfile.ZipFile(path) as archive:
            names = sorted(name for name in archive.namelist() if not name.endswith('/'))
            self.assertEqual(names, ['leemap/' + name for name in plugin_files()])
            for name in names:
                with open(os.path.join(PLUGIN_DIR, name[len('leemap/'):]), 'rb') as source:
                    self.assertEqual(archive.read(name), source.read(), name)


if __name__ == '__main__':
    unittest.main()
