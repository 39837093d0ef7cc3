// Compresses files into raw -lh5- streams (no archive header) with jlha's
// encoder, the Java LHA library Debian ships as libjlha-java. Unlike the lha
// command, which stores data it cannot shrink as -lh0-, the library always
// encodes -lh5-.
//
//   java -cp /usr/share/java/jlha.jar Lh5Encode.java IN OUT [IN OUT ...]
//
// One JVM start serves any number of pairs.

import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class Lh5Encode {
    public static void main(String[] args) throws Exception {
        if (args.length == 0 || args.length % 2 != 0) {
            System.err.println("usage: Lh5Encode IN OUT [IN OUT ...]");
            System.exit(2);
        }
        for (int i = 0; i < args.length; i += 2) {
            byte[] data = Files.readAllBytes(new File(args[i]).toPath());
            try (OutputStream file = new BufferedOutputStream(new FileOutputStream(args[i + 1]))) {
                OutputStream encoder = CompressMethod.connectEncoder(file, CompressMethod.LH5, LhaProperty.getProperties());
                encoder.write(data);
                encoder.close();
            }
        }
    }
}
