// ofMain: the whole toolkit layer.
#pragma once

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofBaseHasTexture.h"
#include "ofDataPath.h"
#include "ofFbo.h"
#include "ofGL.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofLog.h"
#include "ofShader.h"
#include "ofSoundPlayer.h"
#include "ofTexture.h"
